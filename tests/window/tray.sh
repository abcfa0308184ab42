#!/usr/bin/env bash
# The real program's menu-bar menu against a StatusNotifier watcher and host of the test's own on a
# private session bus: the item registers, its menu (read through com.canonical.dbusmenu) holds the
# rows the program shows with nothing playing, and a click on "Lights off" reaches the service and
# comes back as a menu offering only the lights-on row, with every GTK critical fatal; the program
# started again shows its menu anew. Skips (77) when Xvfb or dbus-run-session is missing.
set -euo pipefail
program=${1:?usage: tray.sh path/to/glintry-pro path/to/fake-tray-host}
host=${2:?usage: tray.sh path/to/glintry-pro path/to/fake-tray-host}
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77

home=$(mktemp -d)
# A web process may still be writing its caches as the program ends.
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
mkdir -p "$home/run" && chmod 700 "$home/run"
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
export GLINTRY_DEBUG=1 NO_AT_BRIDGE=1
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$home/no-system-bus
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0

# The menu with nothing playing, no keyboard and the lights on; the status line and the theme rows
# (the start draws a palette at random) are checked apart.
cat >"$home/want" <<'ROWS'
---
Open glintry Pro
---
Plays
  Equaliser (x)
  CPU cores
  Ambient
  Typing
Theme
---
Start focus
Lights off
Lights off for
  30 minutes
  1 hour
  2 hours
  Until tomorrow morning
---
Help
  Changelog
  ---
  Suggest a feature…
  Report a problem…
Quit glintry Pro
ROWS

cat >"$home/session.sh" <<'INNER'
set -euo pipefail
program=$1 host=$2 dir=$3
log=$dir/program.log
mkfifo "$dir/host.in"
"$host" <"$dir/host.in" >"$dir/host.out" 2>&1 &
hostpid=$!
exec 3>"$dir/host.in"
# Asks the host and waits for its answer; the answer is left in $dir/answer.
ask() {
  local before i
  before=$(wc -l <"$dir/host.out")
  echo "$1" >&3
  for ((i = 0; i < 300; i++)); do
    if tail -n +"$((before + 1))" "$dir/host.out" | grep -q -e '^end$' -e '^clicked$' -e '^no row$' -e "$2"; then
      tail -n +"$((before + 1))" "$dir/host.out" >"$dir/answer"
      return 0
    fi
    sleep 0.1
  done
  echo "the host did not answer $1"; cat "$dir/host.out"; exit 1
}
# Asks for the rows until they hold `pattern` (up to a limit generous for a sanitizer build).
rows_until() {
  local i
  for ((i = 0; i < 600; i++)); do
    ask rows '^end$'
    grep -q -- "$1" "$dir/answer" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "the menu never showed: $1"; cat "$dir/answer"; grep -v 'audio: capture' "$log"; cat "$dir/host.out"; exit 1
}
for ((i = 0; i < 300; i++)); do grep -q '^ready$' "$dir/host.out" && break; sleep 0.1; done
grep -q '^ready$' "$dir/host.out" || { echo "the tray host did not start"; cat "$dir/host.out"; exit 1; }

# A GTK critical (a destroyed widget touched while the menu is rebuilt) ends the program here.
G_DEBUG=fatal-criticals "$program" >"$log" 2>&1 &
pid=$!
rows_until '^Quit glintry Pro$'
grep -v '^end$' "$dir/answer" >"$dir/got"
head -n 1 "$dir/got" | grep -q ' \[greyed\]$' || { echo "the first row is not the greyed status line"; cat "$dir/got"; exit 1; }
themes=$(awk '/^Theme$/ {on = 1; next} on && /^  / {print; next} {on = 0}' "$dir/got")
[ "$(grep -c . <<<"$themes")" -eq 6 ] || { echo "not six themes:"; echo "$themes"; exit 1; }
[ "$(grep -c ' (x)$' <<<"$themes")" -eq 1 ] || { echo "not one theme marked:"; echo "$themes"; exit 1; }
tail -n +2 "$dir/got" | awk '/^Theme$/ {print; on = 1; next} on && /^  / {next} {on = 0; print}' >"$dir/rest"
diff -u "$dir/want" "$dir/rest" || { echo "the menu's rows differ"; exit 1; }

ask "click Lights off" '^clicked$'
grep -q '^clicked$' "$dir/answer" || { echo "no Lights off row to click"; cat "$dir/answer"; exit 1; }
rows_until '^Lights on$'
if grep -q -e '^Lights off$' -e '^Lights off for$' "$dir/answer"; then echo "the lights-off rows stayed"; cat "$dir/answer"; exit 1; fi

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "SIGTERM gave exit status $status"; cat "$log"; exit 1; }

# Started again, the program's new icon is the one the panel shows.
"$program" >"$log" 2>&1 &
pid=$!
rows_until '^Quit glintry Pro$'
kill -TERM "$pid"
wait "$pid" || true
exec 3>&-
wait "$hostpid" || true
echo "window tray: 1 passed, 0 failed"
INNER
xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$home/session.sh" "$program" "$host" "$home" 2>&1 |
  grep -v -e '^dbus-daemon' -e 'SpiRegistry'
