# Sourced by the command-line benchmarks: a headless app (the control service on a simulated
# keyboard) in private runtime and settings folders, stopped and removed when the script exits.
# Needs $build and $me (the script's name for its messages); sets $cli and $home.
cli=$build/src/cli/glintry-pro-cli
service=$build/tests/control/control_service_main
for f in "$cli" "$service"; do
  [ -x "$f" ] || { echo "$me: $f is missing; build glintry-pro-cli and control_service_main" >&2; exit 2; }
done

home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT

# Starts the app and waits until it answers.
start_app() {
  mkdir -p "$home/config" "$home/cache"
  mkdir -m 700 "$home/run"
  export XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
  "$service" serve >"$home/ready" 2>"$home/log" &
  pid=$!
  for _ in $(seq 200); do
    grep -q ready "$home/ready" 2>/dev/null && break
    sleep 0.05
  done
  grep -q ready "$home/ready" || { echo "$me: the app did not start" >&2; cat "$home/log" >&2; exit 1; }
}
