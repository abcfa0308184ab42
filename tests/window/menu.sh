# Clicking a row of the program's menu-bar menu through the test's own host (fake-tray-host), for
# the window tests and the idle benchmark. Sourced by a session script whose host reads its
# requests from descriptor 3 and writes its answers to $dir/host.out, and which defines fail.

# Clicks the first row labelled $1 and waits for the host's answer.
click() {
  local before i
  before=$(wc -l <"$dir/host.out")
  echo "click $1" >&3
  for ((i = 0; i < 300; i++)); do
    tail -n +"$((before + 1))" "$dir/host.out" | grep -q '^clicked$' && return 0
    tail -n +"$((before + 1))" "$dir/host.out" | grep -q -e '^no row$' -e '^no menu' && fail "no row $1"
    sleep 0.1
  done
  fail "the host did not click $1"
}
