#!/usr/bin/env bash
# Figures of the real program, printed beside their goals rather than asserted, on one simulated
# OpenRGB keyboard with the 30-second test music: engine mode (`glintry-pro-cli engine -test`), the
# application with its window hidden in the menu-bar icon, and the application with its window shown
# on the Equaliser page and nothing playing; the time from "Open glintry Pro" in the icon's menu to
# the page's paint; and the start-up to the first paint. Memory is PSS (shared pages split between
# the processes that map them) of the program and every process it started.
# Runs under a private X server and session bus, with the test's own StatusNotifier host.
# Usage: bench/window/idle.sh [build folder, default build/release] [seconds measured, default 20]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/release}")
seconds=${2:-20}
# The test music lasts 30 s; each figure is taken inside it, after a few seconds to settle.
[ "$seconds" -le 24 ] || { echo "idle.sh: at most 24 seconds fit in the test music" >&2; exit 2; }
program=$build/src/window/glintry-pro
host=$build/tests/window/fake-tray-host
close=$build/tests/window/close-window
sim=$build/tools/openrgb-sim/openrgb-sim
cli=$build/src/cli/glintry-pro-cli
for f in "$program" "$host" "$close" "$sim" "$cli"; do
  [ -x "$f" ] || { echo "idle.sh: $f is missing; build glintry-pro, glintry-pro-cli, fake-tray-host, close-window and openrgb-sim" >&2; exit 2; }
done
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || { echo "idle.sh: needs xvfb-run and dbus-run-session" >&2; exit 2; }

home=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$home" 2>/dev/null || true
}
trap cleanup EXIT
"$sim" --port 0 --name "Simulated Keychron Q1" >"$home/sim.out" 2>"$home/sim.err" &
sim_pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$home/sim.out" 2>/dev/null && break; sleep 0.05; done
address=$(sed -n 's/.*listening on \(127\.0\.0\.1:[0-9]*\).*/\1/p' "$home/sim.out" | head -n 1)
[ -n "$address" ] || { echo "idle.sh: the OpenRGB simulator did not start" >&2; cat "$home/sim.err" >&2; exit 1; }

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 host=$2 close=$3 dir=$4 address=$5 seconds=$6 cli=$7 menu=$8
hz=$(getconf CLK_TCK)
mkfifo "$dir/host.in"
"$host" <"$dir/host.in" >"$dir/host.out" 2>&1 &
exec 3>"$dir/host.in"
for _ in $(seq 100); do grep -q '^ready$' "$dir/host.out" && break; sleep 0.05; done

# A fresh home whose settings play on the simulator; `tray` starts the application in the icon.
home_for() {
  local run=$dir/$1 tray=$2
  mkdir -p "$run/config/glintry-pro" "$run/run" && chmod 700 "$run/run"
  printf '{"startInTray": %s, "welcomed": true, "equaliser": {"openrgb": "%s"}}\n' "$tray" "$address" >"$run/config/glintry-pro/settings.json"
  env=(XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache" XDG_DATA_HOME="$run/data" XDG_RUNTIME_DIR="$run/run"
    PULSE_SERVER="$run/no-pulse" GLINTRY_DEBUG=1 NO_AT_BRIDGE=1)
  log=$run/log
}
start() { home_for "$1" "$2"; env "${env[@]}" "$program" >"$log" 2>&1 & pid=$!; }
# The program's log without its once-a-second audio retries, and the end of the host's answers.
fail() { echo "idle.sh: $1"; grep -v 'audio: capture' "$log" | tail -n 30; tail -n 5 "$dir/host.out"; exit 1; }
await() {
  local pattern=$1 count=${2:-1} i n
  for ((i = 0; i < 1200; i++)); do
    n=$(grep -c -- "$pattern" "$log" 2>/dev/null) || true  # the log may not be there yet
    [ "${n:-0}" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $pattern"
    sleep 0.1
  done
  fail "timed out waiting for $pattern"
}
source "$menu"
# The process and every process below it.
tree() {
  local all=$1 p
  for p in $(ps -o pid= --ppid "$1" 2>/dev/null); do all="$all $(tree "$p")"; done
  echo "$all"
}
webs() { local p; for p in $(tree "$1"); do [[ $(cat "/proc/$p/comm" 2>/dev/null) == WebKitWebProces* ]] && echo "$p"; done; }
ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0))); done; echo "$t"; }
pss() { local k=0 p; for p in "$@"; do k=$((k + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0))); done; echo "$k"; }
rss() { local k=0 p; for p in "$@"; do k=$((k + $(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0))); done; echo "$k"; }
# CPU as a share of one core over the measured seconds, of the processes a command names each time.
cpu_over() {
  local before after
  before=$(ticks $($1))
  sleep "$seconds"
  after=$(ticks $($1))
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
print_row() { printf '  %-44s %12s %12s %12s   %s\n' "$@"; }

for n in 1 2 3; do
  start "shown$n" false
  await "debug: first paint"
  sed -n 's/.*debug: first paint \([0-9]*\)ms after start.*/start-up to first paint (run '"$n"'): \1 ms/p' "$log"
  kill -TERM "$pid"; wait "$pid" || true
done

# Engine mode on the same keyboard and music.
home_for engine false
env "${env[@]}" "$cli" engine -test >"$log" 2>&1 &
pid=$!
sleep 4
engine_cpu=$(cpu_over "tree $pid")
engine_pss=$(pss $(tree "$pid"))
wait "$pid" || true

# The application started in the icon, the window hidden, playing the test music.
start hidden true
for ((i = 0; i < 600; i++)); do echo rows >&3; sleep 0.1; grep -q '^Open glintry Pro$' "$dir/host.out" && break; done
grep -q '^Open glintry Pro$' "$dir/host.out" || fail "the icon's menu never showed"
for ((i = 0; i < 150; i++)); do env "${env[@]}" "$cli" test >/dev/null 2>&1 && break; sleep 0.2; done
[ "$i" -lt 150 ] || fail "the test music did not start"
sleep 4
hidden_cpu=$(cpu_over "tree $pid")
all=$(tree "$pid")
hidden_pss=$(pss $all)
hidden_rss=$(rss $all)
hidden_procs=$(wc -w <<<"$all")
hidden_web_pss=$(pss $(webs "$pid"))
env "${env[@]}" "$cli" test stop >/dev/null 2>&1 || true

# Opening from the icon's menu to the page's paint: the first open makes the page, each later one
# after the hidden window has let its page go. The program's line for each open also says when its
# web view was made (which starts the web processes) and when its page had loaded.
opens=() steps=()
for n in 1 2 3; do
  if [ "$n" -gt 1 ]; then
    "$close" "glintry Pro" >/dev/null
    await "its page is let go" $((n - 1))
  fi
  click "Open glintry Pro"
  await "debug: window opened: its page painted" "$n"
  line=$(grep "window opened: its page painted" "$log" | tail -n 1)
  opens+=("$(sed 's/.*painted \([0-9]*\)ms.*/\1/' <<<"$line")")
  steps+=("$(sed -n 's/.*made at \([0-9]*\)ms, its page loaded at \([0-9]*\)ms.*/\1\/\2/p' <<<"$line")")
done
open_median=$(printf '%s\n' "${opens[@]}" | sort -n | sed -n 2p)

# The window shown on the Equaliser page with nothing playing: the web process alone.
sleep 5
web=$(webs "$pid" | head -n 1)
before_pss=$(pss "$web")
shown_cpu=$(cpu_over "echo $web")
after_pss=$(pss "$web")
growth=$(awk -v a="$before_pss" -v b="$after_pss" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / 1024 * 60 / s }')

# Hidden again once the window has been open: the page let go and its memory handed back, playing.
"$close" "glintry Pro" >/dev/null
await "its page is let go" 3
await "the memory its page used is handed back"
env "${env[@]}" "$cli" test >/dev/null 2>&1 || fail "the test music did not start again"
sleep 4
all=$(tree "$pid")
again_pss=$(pss $all)
again_rss=$(rss $all)
kill -TERM "$pid"; wait "$pid" || true

echo
echo "idle figures over ${seconds} s each, on the simulated keyboard with the test music (PSS in MB, CPU in % of one core):"
print_row "" "engine mode" "app hidden" "app shown" "goal"
print_row "CPU, the program and its processes" "$engine_cpu" "$hidden_cpu" "" \
  "hidden ≤ 1.25 × engine = $(awk -v e="$engine_cpu" 'BEGIN { printf "%.2f", 1.25 * e }')"
print_row "PSS, the program and its processes" "$(mb "$engine_pss")" "$(mb "$hidden_pss")" "" "hidden ≤ 60"
print_row "  of which web processes" "" "$(mb "$hidden_web_pss")" "" "(processes: $hidden_procs, RSS $(mb "$hidden_rss"))"
print_row "PSS hidden again after the window was open" "" "$(mb "$again_pss")" "" "hidden ≤ 60 (RSS $(mb "$again_rss"))"
print_row "CPU, the web process, nothing playing" "" "" "$shown_cpu" "≤ 1"
print_row "PSS growth of the web process, MB a minute" "" "" "$growth" "0 ($(mb "$before_pss") → $(mb "$after_pss"))"
print_row "open from the icon to the page's paint, ms" "" "${opens[*]}" "" "median $open_median ≤ 800"
print_row "  of which to the web view made / page loaded" "" "${steps[*]}" "" ""
INNER
echo "machine load before: $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores; build: $build"
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$host" "$close" "$home" "$address" \
  "$seconds" "$cli" "$PWD/tests/window/menu.sh" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
echo "machine load after: $(cut -d' ' -f1 /proc/loadavg)"
# The page's own work per preview frame, in Chromium (frontend/bench/frame.bench.ts).
if [ -x "${CHROMIUM:-/usr/bin/chromium}" ] && command -v npm >/dev/null; then
  if (bash scripts/frontend build && cd frontend && npx vitest run --config vitest.bench.config.ts) >"$home/bench.out" 2>&1; then
    grep -e '^in-page time per frame' -e '^main-thread time per frame' "$home/bench.out"
    frame=$(sed -n 's/^main-thread time per frame.*: Task \([-0-9.]*\),.*/\1/p' "$home/bench.out")
    printf '  %-44s %12s %12s %12s   %s\n' "main-thread work per preview frame, ms" "" "" "$frame" "< 4"
  else
    echo "idle.sh: the page's benchmark failed:"; tail -n 20 "$home/bench.out"; exit 1
  fi
else
  echo "idle.sh: the page's work per preview frame is not measured: no Chromium or npm"
fi
