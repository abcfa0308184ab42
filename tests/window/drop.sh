#!/usr/bin/env bash
# A file dragged from another program onto the real program's window, with a real XDND drag under
# a private X server: only the first of the dropped files is imported, the page adopts its settings
# and saves them, and the web view stays on its own page rather than opening the file. Skips (77)
# when Xvfb or dbus-run-session is missing.
set -euo pipefail
program=${1:?usage: drop.sh path/to/glintry-pro path/to/drag-source}
source=${2:?usage: drop.sh path/to/glintry-pro path/to/drag-source}
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77
command -v python3 >/dev/null || exit 77

home=$(mktemp -d)
# The web view's helper processes can still be writing their caches for a moment after the program
# has ended; the folder goes once they are done, and a leftover is never the test's failure.
cleanup() {
  local i
  for ((i = 0; i < 20; i++)); do
    rm -rf "$home" 2>/dev/null && return 0
    sleep 0.25
  done
  return 0
}
trap cleanup EXIT
mkdir -p "$home/run" "$home/files" && chmod 700 "$home/run"
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
export GLINTRY_DEBUG=1 NO_AT_BRIDGE=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/no-system-bus
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

# Two settings files in the line form, each with its own gain and frame rate (both off the
# defaults), so the saved settings tell which one arrived.
printf 'gain = 3.7\nfps = 45\n' >"$home/files/first look.conf"
printf 'gain = 0.8\nfps = 15\n' >"$home/files/second.conf"

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 source=$2 dir=$3
log=$dir/program.log
settings=$XDG_CONFIG_HOME/glintry-pro/settings.json
# Waits (up to a limit generous for a sanitizer build) until the log has `count` lines matching.
await() {
  local pattern=$1 count=${2:-1} i
  for ((i = 0; i < 1200; i++)); do
    if [ "$(grep -c -- "$pattern" "$log" || true)" -ge "$count" ]; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "timed out waiting for: $pattern"; cat "$log"; exit 1
}
# The saved equaliser's gain and frame rate, or nothing while there is no settings file.
saved() {
  [ -s "$settings" ] || return 0
  python3 -c 'import json, sys
e = json.load(open(sys.argv[1]))["equaliser"]
print(e["gain"], e["fps"])' "$settings" 2>/dev/null || true
}

"$program" >"$log" 2>&1 &
pid=$!
await "debug: page loaded"
await "debug: page call Settings answered"
await "debug: window shown"

"$source" "glintry Pro" "$dir/files/first look.conf" "$dir/files/second.conf" >"$dir/drag.out" 2>&1 ||
  { echo "the drag did not finish"; cat "$dir/drag.out"; grep -v 'audio: capture' "$log"; exit 1; }
await "debug: dropped first look.conf"

# The page takes the imported settings and saves them through its bridge: it is still the
# program's own page, and the settings are the first file's.
for ((i = 0; i < 1200; i++)); do
  [ "$(saved)" = "3.7 45" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$log"; exit 1; }
  sleep 0.1
done
[ "$(saved)" = "3.7 45" ] || { echo "the first file's settings were not saved: $(saved)"; grep -v 'audio: capture' "$log"; exit 1; }

if grep -q "debug: dropped second.conf" "$log"; then echo "the second file was imported too"; cat "$log"; exit 1; fi
[ "$(grep -c "debug: dropped " "$log")" -eq 1 ] || { echo "not one import"; cat "$log"; exit 1; }
[ "$(grep -c "debug: page loaded" "$log")" -eq 1 ] || { echo "the web view loaded another page"; cat "$log"; exit 1; }
if grep -q "debug: refused a file navigation" "$log"; then echo "the web view tried to open the file"; cat "$log"; exit 1; fi

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "SIGTERM gave exit status $status"; cat "$log"; exit 1; }
echo "window drop: 1 passed, 0 failed"
INNER
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$source" "$home" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
