#!/usr/bin/env bash
# A player with a real terminal: telnet in a 100x30 tmux window connects to
# the server, is measured at that size, creates a character and types LOOK.
# The captured screen must show the status line on row 28 (height - 2) and
# the output above it.
#
# Usage: tmux_telnet_test.sh SERVER_BINARY TESTDATA_DIR
set -euo pipefail

server=$(realpath "$1")
testdata=$(realpath "$2")
for tool in tmux telnet; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done

root=$(mktemp -d /tmp/tarnvel-tmux-XXXXXX)
session=tarnvel-e2e-$$
pid=
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/data/players" "$root/run"
cp -r "$testdata/zones" "$root/data/"

# A port of our own: try random ones until the server listens.
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  printf 'Server.Port: %s\nStats.Rate: 0s\n\nWelcome!\n%%%%\n' "$port" \
    >"$root/data/config.trj"
  (cd "$root/run" && TARNVEL_DIR=../data/ exec "$server" 2>"$root/server.log") &
  pid=$!
  for _ in $(seq 100); do
    grep -q "Accepting connections on" "$root/server.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q "Accepting connections on" "$root/server.log" && break
  kill "$pid" 2>/dev/null || true
  pid=
done
[[ -n $pid ]] || { echo "FAIL: server did not start"; cat "$root/server.log"; exit 1; }

tmux new-session -d -s "$session" -x 100 -y 30 "telnet 127.0.0.1 $port"

# Waits until the pane shows text, or fails.
wait_for() {
  for _ in $(seq 100); do
    tmux capture-pane -t "$session" -p | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "FAIL: screen never showed: $1"
  tmux capture-pane -t "$session" -p
  exit 1
}
type_line() {
  tmux send-keys -t "$session" -l -- "$1"
  tmux send-keys -t "$session" Enter
}

# telnet reports its window size as soon as it is asked: the probe ends
# without the player pressing Enter.
wait_for "Enter your account ID"
# Folded to 98 columns, not 78: the terminal was measured.
tmux capture-pane -t "$session" -p | grep -q "enter QUIT to leave the$" ||
  { echo "FAIL: prompt not folded for 100 columns"; tmux capture-pane -t "$session" -p; exit 1; }
type_line ""
wait_for "Enter text to use for your new account ID"
type_line "tmux-account-1"
wait_for "Enter a password to use"
type_line "secret-password"
wait_for "Enter your password again"
type_line "secret-password"
wait_for "Enter a name for your character"
type_line "Tess"
wait_for "to be male or female"
type_line "f"
wait_for "You see exits:"
type_line "look"
wait_for ">look"

screen=$(tmux capture-pane -t "$session" -p)
status=$(sed -n 28p <<<"$screen")
if [[ $status != " Health: 30/30"* ]]; then
  echo "FAIL: row 28 is not the status line: '$status'"
  echo "$screen"
  exit 1
fi
# The reply to LOOK is in the output region, above the status line.
above=$(sed -n 1,27p <<<"$screen")
grep -qF "[Test Hall]" <<<"$above" || { echo "FAIL: no LOOK output"; echo "$screen"; exit 1; }
grep -qF "You see exits: north" <<<"$above" || { echo "FAIL: no exits line"; echo "$screen"; exit 1; }

type_line "quit"
for _ in $(seq 100); do
  tmux has-session -t "$session" 2>/dev/null || break
  sleep 0.05
done
tmux has-session -t "$session" 2>/dev/null && { echo "FAIL: connection still open after QUIT"; exit 1; }
echo "PASS"
