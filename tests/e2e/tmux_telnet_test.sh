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
session=tarnvel-e2e-$$
source "$(dirname "$0")/tmux_lib.sh"
require_tools tmux telnet
make_root "$testdata" tarnvel-tmux
start_server "$server" "Accepting connections on"

open_window "telnet 127.0.0.1 $port"

# telnet reports its window size as soon as it is asked: the probe ends
# without the player pressing Enter.
wait_for "Enter your account ID"
# Folded to 98 columns, not 78: the terminal was measured.
screen | grep -q "enter QUIT to leave the$" || fail "prompt not folded for 100 columns"
new_account "tmux-account-1"
new_character
wait_for "You see exits:"
type_line "look"
wait_for ">look"

shown=$(screen)
status=$(sed -n 28p <<<"$shown")
[[ $status == " Health: 30/30"* ]] || fail "row 28 is not the status line: '$status'"
# The reply to LOOK is in the output region, above the status line.
above=$(sed -n 1,27p <<<"$shown")
grep -qF "[Test Hall]" <<<"$above" || fail "no LOOK output"
grep -qF "You see exits: north" <<<"$above" || fail "no exits line"

type_line "quit"
wait_gone "connection still open after QUIT"
echo "PASS"
