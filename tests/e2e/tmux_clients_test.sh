#!/usr/bin/env bash
# A player with a real client in a 100x30 tmux window: telnet, TinTin++ or
# TinyFugue connects, creates a character without pressing Enter for the
# probe, sees each prompt before typing (the password never shows), sees the
# room's exits at once, and LOOKs. telnet also survives Ctrl-C and UTF-8
# text, and re-lays its status line when the window is resized.
#
# Usage: tmux_clients_test.sh telnet|tintin|tf SERVER_BINARY TESTDATA_DIR
set -euo pipefail

which=$1
server=$(realpath "$2")
testdata=$(realpath "$3")
case $which in
  telnet) tool=telnet ;;
  tintin) tool=tt++; PATH=$PATH:/usr/games ;;
  tf) tool=tf ;;
  *) echo "unknown client $which"; exit 2 ;;
esac
for t in tmux "$tool"; do
  command -v "$t" >/dev/null || { echo "SKIP: $t not installed"; exit 77; }
done

root=$(mktemp -d /tmp/tarnvel-tmux-XXXXXX)
session=tarnvel-$which-$$
pid=
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/data/players" "$root/run" "$root/home"
cp -r "$testdata/zones" "$root/data/"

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

# The clients read no start-up files of the user running the tests.
case $which in
  telnet) command="telnet 127.0.0.1 $port" ;;
  tintin) command="HOME=$root/home tt++" ;;
  tf) command="HOME=$root/home tf -n 127.0.0.1 $port" ;;
esac
tmux new-session -d -s "$session" -x 100 -y 30 "$command; sleep 30"

screen() { tmux capture-pane -t "$session" -p; }
fail() {
  echo "FAIL: $1"
  screen
  exit 1
}
# Waits until the pane shows text (at most 10 seconds), or fails.
wait_for() {
  for _ in $(seq 200); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed: $1"
}
type_line() {
  tmux send-keys -t "$session" -l -- "$1"
  tmux send-keys -t "$session" Enter
}

if [[ $which == tintin ]]; then
  sleep 0.5
  type_line "#session tarnvel 127.0.0.1 $port"
fi

# No Enter for the probe: every one of these clients reports its size.
wait_for "Enter your account ID"
type_line ""
wait_for "Enter text to use for your new account ID"
type_line "tmux-account-1"
wait_for "Enter a password to use"
type_line "secret-password"
wait_for "Enter your password again"
type_line "secret-password"
wait_for "Enter a name for your character"
screen | grep -qF "secret-password" && fail "the password is on the screen"
type_line "Tess"
wait_for "to be male or female"
type_line "f"
# The exits line shows at once, before anything more is typed.
wait_for "You see exits:"
type_line "look"
wait_for ">look"
wait_for "Health: 30/30"
screen | grep -qF "secret-password" && fail "the password is on the screen"

if [[ $which == telnet ]]; then
  # Ctrl-C asks telnet's timing mark; letters whose UTF-8 holds 0x83 used to
  # pass for Ctrl-C. The session must go on showing output.
  tmux send-keys -t "$session" C-c
  type_line "say café ☃ σου"
  wait_for ">say café ☃ σου"
  type_line "north"
  wait_for "[Test Garden]"
  # A resize re-lays the screen: the status line moves to row 22 of 24.
  tmux resize-window -t "$session" -x 90 -y 24
  for _ in $(seq 200); do
    [[ $(screen | sed -n 22p) == " Health: 30/30"* ]] && break
    sleep 0.05
  done
  [[ $(screen | sed -n 22p) == " Health: 30/30"* ]] ||
    fail "row 22 is not the status line after the resize"
  type_line "look"
  wait_for "A small walled garden."
  [[ $(screen | sed -n 22p) == " Health: 30/30"* ]] ||
    fail "output ran over the status line"
fi

type_line "quit"
wait_for "Bye bye!"
echo "PASS"
