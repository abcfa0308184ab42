#!/usr/bin/env bash
# The program without a usable web view module beside it (none, a file that is no shared object, one
# from another build): it says why in its log, its window does not open, the service answers on its
# control socket all the same, a second launch asks again, and SIGTERM ends it in order. Skips (77)
# when Xvfb or dbus-run-session is missing.
set -euo pipefail
usage="usage: module.sh path/to/glintry-pro path/to/glintry-pro-cli path/to/stale-module.so"
program=${1:?$usage}
cli=${2:?$usage}
stale=${3:?$usage}
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77

home=$(mktemp -d)
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
export GLINTRY_DEBUG=1 NO_AT_BRIDGE=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/no-system-bus
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 cli=$2 stale=$3 dir=$4
failed=0
# One case: the module beside a copy of the program, and the reason the log must give.
check() {
  local name=$1 module=$2 reason=$3 run=$dir/$1 i
  mkdir -p "$run/bin/modules" "$run/run" && chmod 700 "$run/run"
  cp "$program" "$run/bin/glintry-pro"
  case $module in
    none) ;;
    text) head -c 4096 /dev/zero | tr '\0' 'x' >"$run/bin/modules/glintry-pro-view.so" ;;
    stale) cp "$stale" "$run/bin/modules/glintry-pro-view.so" ;;
  esac
  local env=(XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache" XDG_DATA_HOME="$run/data"
    XDG_RUNTIME_DIR="$run/run")
  local log=$run/log want="the window can't open: can't load $run/bin/modules/glintry-pro-view.so: .*$reason"
  env "${env[@]}" "$run/bin/glintry-pro" >"$log" 2>&1 &
  local pid=$!
  for ((i = 0; i < 1200; i++)); do
    grep -q -- "$want" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  local why=""
  if ! grep -q -- "$want" "$log"; then
    why="no line saying why the window can't open"
  elif ! env "${env[@]}" "$cli" status >"$run/status" 2>&1; then
    why="the service did not answer: $(cat "$run/status")"
  elif grep -q "debug: window shown" "$log"; then
    why="the window showed without its page"
  else
    # A second launch asks the first copy to open its window, which tries the module again.
    env "${env[@]}" "$run/bin/glintry-pro" >"$run/second" 2>&1 || why="the second launch failed: $(cat "$run/second")"
    for ((i = 0; i < 600; i++)); do
      [ "$(grep -c -- "$want" "$log")" -ge 2 ] && break
      sleep 0.1
    done
    [ -n "$why" ] || [ "$(grep -c -- "$want" "$log")" -ge 2 ] || why="a second launch did not try the module again"
  fi
  local status=0
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  [ -n "$why" ] || [ "$status" -eq 0 ] || why="SIGTERM gave exit status $status"
  if [ -n "$why" ]; then
    echo "FAIL $name: $why"
    tail -n 20 "$log"
    failed=$((failed + 1))
  fi
}
check missing none "cannot open shared object file"
check not-a-module text "invalid ELF header"
check other-build stale "no function glintry_view_module_v1"
echo "window module: $((3 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
INNER
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$cli" "$stale" "$home" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
