#!/usr/bin/env bash
# A whole `glintry-pro status` as a process, start to exit, against a headless app on a simulated
# keyboard, timed by hyperfine (goal: median under 5 ms). Three floors are timed beside it: an
# empty process; the same exchange over the socket made with plain system calls; and that exchange
# from a program with the C++ runtime and libm linked in as the command's own. The libraries the
# program loads and the page faults of each are counted.
# Usage: bench/cli/status.sh [build folder, default build/release] [runs, default 300]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-300}
bare=$build/bench/cli/bench_bare_status
cxx=$build/bench/cli/bench_bare_status_cxx
me=status.sh
# shellcheck source=bench/cli/app.sh
source bench/cli/app.sh
for f in "$bare" "$cxx"; do
  [ -x "$f" ] || { echo "status.sh: $f is missing; build bench_bare_status and bench_bare_status_cxx" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "status.sh: hyperfine is missing (apt-get install hyperfine)" >&2; exit 2; }
start_app
"$cli" status >/dev/null

echo "libraries loaded by glintry-pro-cli: $(ldd "$cli" | wc -l) (ldd: $(ldd "$cli" | awk '{print $1}' | tr '\n' ' '))"
if [ -x /usr/bin/time ]; then
  echo "page faults of one status: $(/usr/bin/time -f %R "$cli" status 2>&1 >/dev/null | tail -1)," \
    "of the bare exchange: $(/usr/bin/time -f %R "$bare" 2>&1 >/dev/null | tail -1)," \
    "of the exchange with the C++ runtime: $(/usr/bin/time -f %R "$cxx" 2>&1 >/dev/null | tail -1)"
fi
LD_DEBUG=statistics "$cli" status 2>&1 >/dev/null | grep 'total startup time in dynamic loader' | sed -n 1p | sed 's/^ *[0-9]*: *//'
hyperfine -N --warmup 20 --runs "$runs" --export-json "$home/times.json" \
  --command-name "empty process" "$build/bench/cli/bench_empty_process" \
  --command-name "bare socket exchange" "$bare" \
  --command-name "exchange with the C++ runtime" "$cxx" \
  --command-name "glintry-pro status" "$cli status"
python3 - "$home/times.json" <<'PY'
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    t = sorted(r["times"])
    print(f'{r["command"]}: median {statistics.median(t) * 1e3:.2f} ms, '
          f'p90 {t[int(len(t) * 0.9)] * 1e3:.2f} ms, min {t[0] * 1e3:.2f} ms')
PY
