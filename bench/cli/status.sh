#!/usr/bin/env bash
# A whole `glintry-pro status` as a process, start to exit, against a headless app on a simulated
# keyboard, timed by hyperfine (goal: median under 5 ms). Two floors are timed beside it: an empty
# process, and the same exchange over the socket made with plain system calls. The libraries the
# program loads and its page faults are counted.
# Usage: bench/cli/status.sh [build folder, default build/release] [runs, default 300]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-300}
cli=$build/src/cli/glintry-pro-cli
service=$build/tests/control/control_service_main
bare=$build/bench/cli/bench_bare_status
for f in "$cli" "$service" "$bare"; do
  [ -x "$f" ] || { echo "status.sh: $f is missing; build glintry-pro-cli and control_service_main" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "status.sh: hyperfine is missing (apt-get install hyperfine)" >&2; exit 2; }

home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/config" "$home/cache"
mkdir -m 700 "$home/run"
export XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache

"$service" serve >"$home/ready" 2>"$home/log" &
pid=$!
for _ in $(seq 200); do
  grep -q ready "$home/ready" 2>/dev/null && break
  sleep 0.05
done
grep -q ready "$home/ready" || { echo "status.sh: the app did not start" >&2; cat "$home/log" >&2; exit 1; }
"$cli" status >/dev/null

echo "libraries loaded by glintry-pro-cli: $(ldd "$cli" | wc -l) (ldd: $(ldd "$cli" | awk '{print $1}' | tr '\n' ' '))"
if [ -x /usr/bin/time ]; then
  echo "page faults of one status: $(/usr/bin/time -f %R "$cli" status 2>&1 >/dev/null | tail -1)," \
    "of the bare exchange: $(/usr/bin/time -f %R "$bare" 2>&1 >/dev/null | tail -1)"
fi
LD_DEBUG=statistics "$cli" status 2>&1 >/dev/null | grep 'total startup time in dynamic loader' | sed -n 1p | sed 's/^ *[0-9]*: *//'
hyperfine -N --warmup 20 --runs "$runs" --export-json "$home/times.json" \
  --command-name "empty process" "$build/bench/cli/bench_empty_process" \
  --command-name "bare socket exchange" "$bare" \
  --command-name "glintry-pro status" "$cli status"
python3 - "$home/times.json" <<'PY'
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    t = sorted(r["times"])
    print(f'{r["command"]}: median {statistics.median(t) * 1e3:.2f} ms, '
          f'p90 {t[int(len(t) * 0.9)] * 1e3:.2f} ms, min {t[0] * 1e3:.2f} ms')
PY
