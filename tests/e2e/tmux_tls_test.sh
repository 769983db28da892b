#!/usr/bin/env bash
# Players with real clients over TLS, each in a 100x30 tmux window: TinTin++
# (#ssl), TinyFugue (/connect -x) and `openssl s_client` in turn log in to
# one account (the first creates it), type LOOK and quit. Each client is
# skipped with a message where it is missing; the script skips (77) when
# none can run.
#
# Usage: tmux_tls_test.sh SERVER_BINARY TESTDATA_DIR TLS_DIR
set -euo pipefail

server=$(realpath "$1")
testdata=$(realpath "$2")
tls=$(realpath "$3")
PATH=$PATH:/usr/games
session=tarnvel-tls-$$
source "$(dirname "$0")/tmux_lib.sh"
require_tools tmux
tintin=$(command -v tt++ || true)
tf=$(command -v tf5 || command -v tf || true)
openssl=$(command -v openssl || true)
[[ -n $tintin || -n $tf || -n $openssl ]] ||
  { echo "SKIP: none of tintin++, tf5, openssl installed"; exit 77; }

make_root "$testdata" tarnvel-tls
# Ports of our own: the server must listen on both.
server_config() {
  tport=$((port + 1))
  printf '%s\n' "Server.Port: $port" "Stats.Rate: 0s" "TLS.Port: $tport" \
    "TLS.Certificate: $tls/cert.pem" "TLS.Key: $tls/key.pem" \
    "TLS.HandshakeTimeout: 5s" "" "Welcome!" "%%"
}
start_server "$server" "Accepting TLS connections on"

account=tls-account-1
created=
# Logs in to the account, creating it first when no client has.
enter() {
  wait_for "Enter your account ID"
  if [[ -n $created ]]; then
    type_line "$account"
    wait_for "Enter the password for your account ID"
    type_line "secret-password"
  else
    new_account "$account"
    new_character
    created=yes
  fi
  wait_for "You see exits:"
  type_line "look"
  wait_for "[Test Hall]"
}
quits=0
quit_game() {
  type_line "quit"
  quits=$((quits + 1))
  for _ in $(seq 200); do
    [[ $(grep -c "Quitting: " "$root/server.log") -ge $quits ]] && return 0
    sleep 0.05
  done
  fail "the player did not quit"
}

# The clients read no start-up files of the user running the tests.
if [[ -n $tintin ]]; then
  open_window "HOME=$root/home $tintin"
  sleep 0.5
  type_line "#ssl tarnvel 127.0.0.1 $tport"
  # TinTin++ reports its window size: the probe ends by itself.
  enter
  wait_for "Health: 30/30"
  quit_game
  wait_for "SESSION 'tarnvel' DIED"
  type_line "#end"
  wait_gone "TinTin++ did not end"
  echo "ok: TinTin++ over TLS"
else
  echo "SKIP: tintin++ not installed; TinTin++ over TLS not tried"
fi

if [[ -n $tf ]]; then
  open_window "HOME=$root/home $tf -n '-c/connect -x 127.0.0.1 $tport'"
  wait_for "using cipher"
  enter
  quit_game
  tmux kill-session -t "$session"
  echo "ok: TinyFugue over TLS"
else
  echo "SKIP: tf5 not installed; TinyFugue over TLS not tried"
fi

if [[ -n $openssl ]]; then
  open_window "$openssl s_client -quiet -connect 127.0.0.1:$tport"
  # s_client passes no window size: the cursor report waits in the line
  # buffer until Enter, as the probe text asks.
  wait_for "Hit enter to continue"
  type_line ""
  enter
  quit_game
  # s_client ends when the server closes, taking the pane with it.
  wait_gone "s_client still connected after QUIT"
  echo "ok: openssl s_client over TLS"
else
  echo "SKIP: openssl not installed; s_client over TLS not tried"
fi
echo "PASS"
