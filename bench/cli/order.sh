#!/usr/bin/env bash
# Writes src/cli/startup.order: the functions of glintry-pro-cli that a quick command runs, which
# the link places side by side so that a command faults in a few code pages instead of one page
# per function spread over the whole program. Run it after large changes to the command line's
# start-up path; a stale list costs only speed (names no longer found are skipped by the linker).
# Usage: bench/cli/order.sh [build folder, default build/release]   (needs valgrind)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
me=order.sh
# shellcheck source=bench/cli/app.sh
source bench/cli/app.sh
command -v valgrind >/dev/null || { echo "order.sh: valgrind is missing (apt-get install valgrind)" >&2; exit 2; }
start_app

# The commands run most often from shells and hooks: they share the start-up, the flags, the
# control client and the answer's printing.
n=0
for args in "status" "status -json" "alert build.failed" "off" "on"; do
  n=$((n + 1))
  # shellcheck disable=SC2086
  valgrind -q --tool=callgrind --demangle=no --callgrind-out-file="$home/cg.$n" "$cli" $args >/dev/null 2>&1 || true
done
out=src/cli/startup.order
{
  echo "# The functions a quick command runs, placed together by the link (written by bench/cli/order.sh)."
  for f in "$home"/cg.*; do
    callgrind_annotate --threshold=100 "$f" 2>/dev/null | grep -F "[$(realpath "$cli")]" | grep -v -F '(below main)' |
      sed -E "s/.*\?\?\?:([^ ]+) \[.*/\1/; s/'[0-9]+$//" | grep -v '^0x'
  done | sort -u
} >"$out"
echo "order.sh: $(grep -vc '^#' "$out") functions in $out"
