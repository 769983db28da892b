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
session=tarnvel-$which-$$
source "$(dirname "$0")/tmux_lib.sh"
require_tools tmux "$tool"
make_root "$testdata" tarnvel-tmux
start_server "$server" "Accepting connections on"

# The clients read no start-up files of the user running the tests.
case $which in
  telnet) command="telnet 127.0.0.1 $port" ;;
  tintin) command="HOME=$root/home tt++" ;;
  tf) command="HOME=$root/home tf -n 127.0.0.1 $port" ;;
esac
open_window "$command; sleep 30"

if [[ $which == tintin ]]; then
  sleep 0.5
  type_line "#session tarnvel 127.0.0.1 $port"
fi

# No Enter for the probe: every one of these clients reports its size.
wait_for "Enter your account ID"
new_account "tmux-account-1"
screen | grep -qF "secret-password" && fail "the password is on the screen"
new_character
# The exits line shows at once, before anything more is typed.
wait_for "You see exits:"
type_line "look"
wait_for ">look"
wait_for "Health: 30/30"
screen | grep -qF "secret-password" && fail "the password is on the screen"

# Waits until row 22 is the status line (at most 10 seconds).
wait_status_row_22() {
  for _ in $(seq 200); do
    [[ $(screen | sed -n 22p) == " Health: 30/30"* ]] && return 0
    sleep 0.05
  done
  return 1
}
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
  wait_status_row_22 || fail "row 22 is not the status line after the resize"
  # The garden is on the screen since "north" already: wait for the echo of
  # a line typed after the look, which comes after the look's output.
  type_line "look"
  type_line "say after the resize"
  wait_for ">say after the resize"
  wait_status_row_22 || fail "output ran over the status line"
fi

type_line "quit"
wait_for "Bye bye!"
echo "PASS"
