#!/usr/bin/env bash
# The real program under a private X server and session bus: it starts, its page loads and answers
# a bridge call, a second launch exits 0 and the first shows its window again, and SIGTERM ends it
# cleanly (status 0, the run marker and the control socket withdrawn). Skips (77) when Xvfb or
# dbus-run-session is missing.
set -euo pipefail
program=${1:?usage: smoke.sh path/to/glintry-pro}
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77

home=$(mktemp -d)
# A web process may still be writing its caches as the program ends.
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
export GLINTRY_DEBUG=1 NO_AT_BRIDGE=1 GLINTRY_TEST_BRIDGE=$home/bridge
# No system bus: the sleep watch must say so and carry on.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/no-system-bus
# The sanitizer build's leak report would stand for libraries' one-time allocations.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 log=$2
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
"$program" >"$log" 2>&1 &
pid=$!
await "debug: page loaded"
await "debug: page call Settings answered"
await "debug: window shown"
await "no system bus"
test -e "$XDG_CACHE_HOME/glintry-pro/running" || { echo "no run marker while running"; exit 1; }
test -S "$XDG_RUNTIME_DIR/glintry-pro.sock" || { echo "no control socket while running"; cat "$log"; exit 1; }
# A test build also serves the page and the bridge on loopback, for a browser outside the program.
if [ -s "$GLINTRY_TEST_BRIDGE" ] && command -v curl >/dev/null; then
  address=$(cat "$GLINTRY_TEST_BRIDGE")
  curl -fsS "$address" | grep -q "<title>glintry Pro</title>" || { echo "the test bridge did not serve the page"; exit 1; }
fi

"$program" >"$log.second" 2>&1 || { echo "second launch failed: $?"; cat "$log.second"; exit 1; }
await "debug: window shown" 2

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "SIGTERM gave exit status $status"; cat "$log"; exit 1; }
grep -q "debug: signal: quitting" "$log" || { echo "no orderly quit"; cat "$log"; exit 1; }
if test -e "$XDG_CACHE_HOME/glintry-pro/running"; then echo "the run marker stayed"; exit 1; fi
if test -e "$XDG_RUNTIME_DIR/glintry-pro.sock"; then echo "the control socket stayed"; exit 1; fi
echo "window smoke: 1 passed, 0 failed"
INNER
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$home/program.log" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
