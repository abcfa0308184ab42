#!/usr/bin/env bash
# Figures of the real program, printed rather than asserted: start-up to the window's first paint,
# and the memory (RSS) and CPU of the idle program with its window hidden in the menu-bar icon and
# the engine playing on a simulated OpenRGB keyboard, the program and its web processes together.
# Runs under a private X server and session bus, with the test's own StatusNotifier host.
# Usage: bench/window/idle.sh [build folder, default build/release] [seconds measured, default 30]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/release}")
seconds=${2:-30}
program=$build/src/window/glintry-pro
host=$build/tests/window/fake-tray-host
sim=$build/tools/openrgb-sim/openrgb-sim
for f in "$program" "$host" "$sim" "$build/src/cli/glintry-pro-cli"; do
  [ -x "$f" ] || { echo "idle.sh: $f is missing; build glintry-pro, glintry-pro-cli, fake-tray-host and openrgb-sim" >&2; exit 2; }
done
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || { echo "idle.sh: needs xvfb-run and dbus-run-session" >&2; exit 2; }

home=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
"$sim" --port 0 --name "Simulated Keychron Q1" >"$home/sim.out" 2>"$home/sim.err" &
sim_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$home/sim.out" 2>/dev/null && break; sleep 0.05; done
address=$(sed -n 's/.*listening on \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$home/sim.out" | head -n 1)
[ -n "$address" ] || { echo "idle.sh: the OpenRGB simulator did not start" >&2; cat "$home/sim.err" >&2; exit 1; }

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 host=$2 dir=$3 address=$4 seconds=$5 cli=$6
mkfifo "$dir/host.in"
"$host" <"$dir/host.in" >"$dir/host.out" 2>&1 &
exec 3>"$dir/host.in"
for _ in $(seq 100); do grep -q '^ready$' "$dir/host.out" && break; sleep 0.05; done

# One start: a fresh home whose settings play on the simulator; `tray` starts it in the icon.
start() {
  local run=$dir/$1 tray=$2
  mkdir -p "$run/config/glintry-pro" "$run/run" && chmod 700 "$run/run"
  printf '{"startInTray": %s, "equaliser": {"openrgb": "%s"}}\n' "$tray" "$address" >"$run/config/glintry-pro/settings.json"
  XDG_CONFIG_HOME=$run/config XDG_CACHE_HOME=$run/cache XDG_DATA_HOME=$run/data XDG_RUNTIME_DIR=$run/run \
    GLINTRY_DEBUG=1 NO_AT_BRIDGE=1 "$program" >"$run/log" 2>&1 &
  pid=$!
}
await() {
  local file=$1 pattern=$2 i
  for ((i = 0; i < 1200; i++)); do grep -q -- "$pattern" "$file" && return 0; sleep 0.1; done
  echo "idle.sh: timed out waiting for $pattern"; cat "$file"; exit 1
}
# The program and every process below it.
tree() {
  local all=$1 p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do all="$all $(tree "$p")"; done
  echo "$all"
}
ticks() { local t=0 p; for p in $(tree "$pid"); do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo "$t"; }
rss() { local k=0 p; for p in $(tree "$pid"); do k=$((k + $(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0))); done; echo "$k"; }

for n in 1 2 3; do
  start "shown$n" false
  await "$dir/shown$n/log" "debug: first paint"
  sed -n 's/.*debug: first paint \([0-9]*\)ms after start.*/start-up to first paint (run '"$n"'): \1 ms/p' "$dir/shown$n/log"
  kill -TERM "$pid"; wait "$pid" || true
done

start hidden true
await "$dir/hidden/log" "debug: page loaded"
sleep 5 # settle: the page loads and the steps finish before the idle figures
grep -q "debug: window shown" "$dir/hidden/log" && echo "idle.sh: the window was shown; no tray host?"
echo "status: $(XDG_RUNTIME_DIR=$dir/hidden/run "$cli" status 2>&1 | head -n 4 | tr '\n' ' ')"
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
echo "idle with the window hidden, engine on the simulated keyboard, over ${seconds} s:"
echo "  processes: $(tree "$pid" | wc -w) (the program and its web processes)"
echo "  RSS: $(($(rss) / 1024)) MB in all; the program alone $(($(awk '/^VmRSS/ {print $2}' "/proc/$pid/status") / 1024)) MB"
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "  CPU: %.1f%% of one core\n", 100 * t / hz / s }'
kill -TERM "$pid"; wait "$pid" || true
INNER
echo "machine load before: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores; build: $build"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$host" "$home" "$address" "$seconds" \
  "$build/src/cli/glintry-pro-cli" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
echo "machine load after: $(cut -d' ' -f1 /proc/loadavg)"
