#!/usr/bin/env bash
# The window's web view against the menu-bar icon of the test's own host: a start in the icon makes
# no web process and loads neither WebKit nor a GL driver; "Open glintry Pro" makes the page and
# paints it; a window closed into the icon lets its page and web processes go after a while, hands
# back the memory they left, and makes the page anew where it stood when opened again; a page
# showing a dialog is kept. Skips (77) when Xvfb or dbus-run-session is missing.
set -euo pipefail
program=${1:?usage: release.sh path/to/glintry-pro path/to/fake-tray-host path/to/close-window}
host=${2:?usage: release.sh path/to/glintry-pro path/to/fake-tray-host path/to/close-window}
close=${3:?usage: release.sh path/to/glintry-pro path/to/fake-tray-host path/to/close-window}
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77

home=$(mktemp -d)
# A web process may still be writing its caches as the program ends.
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
mkdir -p "$home/run" "$home/config/glintry-pro" && chmod 700 "$home/run"
echo '{"startInTray": true, "welcomed": true}' >"$home/config/glintry-pro/settings.json"
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
export GLINTRY_DEBUG=1 NO_AT_BRIDGE=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/no-system-bus
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 host=$2 close=$3 dir=$4 menu=$5
log=$dir/program.log
mkfifo "$dir/host.in"
"$host" <"$dir/host.in" >"$dir/host.out" 2>&1 &
hostpid=$!
exec 3>"$dir/host.in"
fail() { echo "$1"; grep -v 'audio: capture' "$log" | tail -n 40; exit 1; }
# Waits (up to a limit generous for a sanitizer build) until the log has `count` lines matching.
await() {
  local pattern=$1 count=${2:-1} i
  for ((i = 0; i < 1200; i++)); do
    if [ "$(grep -c -- "$pattern" "$log" || true)" -ge "$count" ]; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "the program ended early"
    sleep 0.1
  done
  fail "timed out waiting for: $pattern"
}
source "$menu"
# The web processes below the program.
webs() {
  local p n=0
  for p in $(pgrep -P "$pid" || true); do
    case $(cat "/proc/$p/comm" 2>/dev/null) in WebKit*) n=$((n + 1)) ;; esac
  done
  echo "$n"
}
for ((i = 0; i < 300; i++)); do grep -q '^ready$' "$dir/host.out" && break; sleep 0.1; done

"$program" >"$log" 2>&1 &
pid=$!
for ((i = 0; i < 600; i++)); do
  echo rows >&3
  sleep 0.1
  grep -q '^Open glintry Pro$' "$dir/host.out" && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended early"
done
grep -q '^Open glintry Pro$' "$dir/host.out" || fail "the menu never showed"
sleep 2
[ "$(webs)" -eq 0 ] || fail "a start in the menu-bar icon made web processes: $(webs)"
grep -q "debug: page loaded" "$log" && fail "a start in the menu-bar icon loaded the page"
# Nothing the program draws uses GL: a GL driver (with a software renderer, all of LLVM) would stay
# mapped for the whole run.
grep -q -e '/dri/' -e 'libLLVM' -e 'libGLX_mesa' "/proc/$pid/maps" && fail "the program hidden in the icon loaded a GL driver"
# WebKit's libraries (with the media and speech libraries they bring) come with the window's first open.
grep -q -e 'libwebkit2gtk' -e 'libjavascriptcoregtk' "/proc/$pid/maps" && fail "the program hidden in the icon loaded WebKit"

click "Open glintry Pro"
await "debug: page loaded"
await "debug: window opened: its page painted"
[ "$(webs)" -gt 0 ] || fail "no web process for the shown window"

# Hidden long enough, the page and its processes go; opened again, the page is made anew.
"$close" "glintry Pro" >/dev/null || fail "no window to close"
await "debug: window: hidden for [0-9]*s, its page is let go at #/"
for ((i = 0; i < 100; i++)); do [ "$(webs)" -eq 0 ] && break; sleep 0.1; done
[ "$(webs)" -eq 0 ] || fail "web processes stayed after the page was let go: $(webs)"
# The code pages of every library go back to the system, and the page is made again from them.
await "debug: window: the memory its page used is handed back"
click "Open glintry Pro"
await "debug: page loaded" 2
await "debug: window opened: its page painted" 2

# A dialog keeps the page while the window is hidden.
click "Report a problem…"
sleep 3
"$close" "glintry Pro" >/dev/null || fail "no window to close"
await "debug: window: the hidden page shows a dialog, so it stays"
[ "$(grep -c "its page is let go" "$log")" -eq 1 ] || fail "the page with a dialog was let go"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "SIGTERM gave exit status $status"
exec 3>&-
wait "$hostpid" || true
echo "window release: 1 passed, 0 failed"
INNER
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$host" "$close" "$home" \
  "$(cd "$(dirname "$0")" && pwd)/menu.sh" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
