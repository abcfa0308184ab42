#!/usr/bin/env bash
# The real program's sleep and wake, with a stand-in logind on a private bus in place of the system
# bus: the program takes a delay inhibitor when it starts, lets it go on PrepareForSleep(true) only
# after the keyboard was handed back, and takes a new one on waking. Skips (77) when Xvfb,
# dbus-run-session or dbus-daemon is missing.
set -euo pipefail
program=${1:?usage: sleep.sh path/to/glintry-pro path/to/fake-login1}
login1=${2:?usage: sleep.sh path/to/glintry-pro path/to/fake-login1}
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null && command -v dbus-daemon >/dev/null || exit 77

home=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # A web process may still be writing its caches as the program ends.
  rm -rf "$home" 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
export GLINTRY_DEBUG=1 NO_AT_BRIDGE=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

# The private bus that stands for the system bus, and logind on it.
dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$home/system-bus" --nofork --nopidfile \
  >/dev/null 2>&1 &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/system-bus
for ((i = 0; i < 300; i++)); do [ -S "$home/system-bus" ] && break; sleep 0.1; done
mkfifo "$home/login1.in"
"$login1" "$home/program.log" "sleep: the keyboard is handed back" <"$home/login1.in" >"$home/login1.out" 2>&1 &
pids+=($!)
# Held open for the whole run, so that logind reads the end of its input only when this script ends.
exec 3>"$home/login1.in"
for ((i = 0; i < 300; i++)); do grep -q '^ready$' "$home/login1.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready$' "$home/login1.out" || { echo "logind's stand-in did not start"; cat "$home/login1.out"; exit 1; }

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 log=$2 said=$3 tell=$4
# Waits (up to a limit generous for a sanitizer build) until `file` has `count` lines matching.
await() {
  local file=$1 pattern=$2 count=${3:-1} i
  for ((i = 0; i < 1200; i++)); do
    if [ "$(grep -c -- "$pattern" "$file" || true)" -ge "$count" ]; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "timed out waiting for: $pattern in $file"; cat "$log"; echo "--- logind:"; cat "$said"; exit 1
}
"$program" >"$log" 2>&1 &
pid=$!
await "$log" "debug: window shown"
await "$said" "^inhibit sleep glintry Pro delay$"

echo sleep >"$tell"
await "$said" "^released "
# The inhibitor went only once the keyboard had been handed back.
grep -q "^released after" "$said" || { echo "the inhibitor went before the keyboard was handed back"; cat "$said"; exit 1; }

echo wake >"$tell"
await "$log" "debug: sleep: awake again"
await "$said" "^inhibit sleep glintry Pro delay$" 2

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "SIGTERM gave exit status $status"; cat "$log"; exit 1; }
# Ending lets the inhibitor go too.
for ((i = 0; i < 100; i++)); do [ "$(grep -c '^released ' "$said")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c '^released ' "$said")" -ge 2 ] || { echo "the inhibitor stayed after the end"; cat "$said"; exit 1; }
echo "window sleep: 1 passed, 0 failed"
INNER
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$home/program.log" "$home/login1.out" \
  "$home/login1.in" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
