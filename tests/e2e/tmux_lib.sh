# Shared set-up for the scripts that play the server with real clients in a
# tmux window: a temporary data directory, a server on a free port, the tmux
# session and the helpers that type into it and read its screen.
#
# A script sets `session` (the tmux session name), sources this file and
# calls make_root, then start_server. Waits poll every 50 ms and give up
# after 10 seconds, which a loaded machine running the suite in parallel
# still meets.

# Skips the test (exit 77) when a tool is not on PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
  done
}

# Makes the temporary tree (data/ with the test zones, run/ for the server's
# working directory, home/ so clients read none of the user's start-up
# files) and removes it, the server and the session on exit.
# Usage: make_root TESTDATA_DIR PREFIX
make_root() {
  root=$(mktemp -d "/tmp/$2-XXXXXX")
  pid=
  trap cleanup EXIT
  mkdir -p "$root/data/players" "$root/run" "$root/home"
  cp -r "$1/zones" "$root/data/"
}
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$root"
}

# The configuration for a server on $port; a script may redefine it.
server_config() {
  printf 'Server.Port: %s\nStats.Rate: 0s\n\nWelcome!\n%%%%\n' "$port"
}

# Starts SERVER_BINARY on a port of our own, trying random ones until its
# log shows READY_TEXT; sets port and pid.
# Usage: start_server SERVER_BINARY READY_TEXT
start_server() {
  local attempt
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    server_config >"$root/data/config.trj"
    (cd "$root/run" && TARNVEL_DIR=../data/ exec "$1" 2>"$root/server.log") &
    pid=$!
    for _ in $(seq 100); do
      grep -q "$2" "$root/server.log" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    grep -q "$2" "$root/server.log" && return 0
    kill "$pid" 2>/dev/null || true
    pid=
  done
  echo "FAIL: server did not start"
  cat "$root/server.log"
  exit 1
}

# Opens the session in a 100x30 window running COMMAND.
open_window() {
  tmux new-session -d -s "$session" -x 100 -y 30 "$1"
}
screen() { tmux capture-pane -t "$session" -p 2>/dev/null; }
fail() {
  echo "FAIL: $1"
  screen || true
  echo "--- server log"
  cat "$root/server.log"
  exit 1
}
# Waits until the pane shows TEXT, or fails.
wait_for() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed: $1"
}
# Waits until the session has ended, or fails with MESSAGE.
wait_gone() {
  for _ in $(seq 200); do
    tmux has-session -t "$session" 2>/dev/null || return 0
    sleep 0.05
  done
  fail "$1"
}
type_line() {
  tmux send-keys -t "$session" -l -- "$1"
  tmux send-keys -t "$session" Enter
}

# From the account ID prompt, creates account ACCOUNT with password
# secret-password, up to the prompt for the character's name.
new_account() {
  type_line ""
  wait_for "Enter text to use for your new account ID"
  type_line "$1"
  wait_for "Enter a password to use"
  type_line "secret-password"
  wait_for "Enter your password again"
  type_line "secret-password"
  wait_for "Enter a name for your character"
}
# At the name prompt, creates the character Tess, female.
new_character() {
  type_line "Tess"
  wait_for "to be male or female"
  type_line "f"
}
