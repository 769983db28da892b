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
command -v tmux >/dev/null || { echo "SKIP: tmux not installed"; exit 77; }
tintin=$(command -v tt++ || true)
tf=$(command -v tf5 || command -v tf || true)
openssl=$(command -v openssl || true)
[[ -n $tintin || -n $tf || -n $openssl ]] ||
  { echo "SKIP: none of tintin++, tf5, openssl installed"; exit 77; }

root=$(mktemp -d /tmp/tarnvel-tls-XXXXXX)
session=tarnvel-tls-$$
pid=
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

mkdir -p "$root/data/players" "$root/run"
cp -r "$testdata/zones" "$root/data/"

# Ports of our own: try random ones until the server listens on both.
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  tport=$((port + 1))
  printf '%s\n' "Server.Port: $port" "Stats.Rate: 0s" "TLS.Port: $tport" \
    "TLS.Certificate: $tls/cert.pem" "TLS.Key: $tls/key.pem" \
    "TLS.HandshakeTimeout: 5s" "" "Welcome!" "%%" >"$root/data/config.trj"
  (cd "$root/run" && TARNVEL_DIR=../data/ exec "$server" 2>"$root/server.log") &
  pid=$!
  for _ in $(seq 100); do
    grep -q "Accepting TLS connections on" "$root/server.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q "Accepting TLS connections on" "$root/server.log" && break
  kill "$pid" 2>/dev/null || true
  pid=
done
[[ -n $pid ]] || { echo "FAIL: server did not start"; cat "$root/server.log"; exit 1; }

fail() {
  echo "FAIL: $1"
  tmux capture-pane -t "$session" -p 2>/dev/null || true
  cat "$root/server.log"
  exit 1
}
# Waits until the pane shows text, or fails.
wait_for() {
  for _ in $(seq 200); do
    tmux capture-pane -t "$session" -p 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed: $1"
}
type_line() {
  tmux send-keys -t "$session" -l -- "$1"
  tmux send-keys -t "$session" Enter
}
wait_gone() {
  for _ in $(seq 200); do
    tmux has-session -t "$session" 2>/dev/null || return 0
    sleep 0.05
  done
  fail "$1"
}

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
    type_line ""
    wait_for "Enter text to use for your new account ID"
    type_line "$account"
    wait_for "Enter a password to use"
    type_line "secret-password"
    wait_for "Enter your password again"
    type_line "secret-password"
    wait_for "Enter a name for your character"
    type_line "Tess"
    wait_for "to be male or female"
    type_line "f"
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
mkdir -p "$root/home"

if [[ -n $tintin ]]; then
  tmux new-session -d -s "$session" -x 100 -y 30 "HOME=$root/home $tintin"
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
  tmux new-session -d -s "$session" -x 100 -y 30 \
    "HOME=$root/home $tf -n '-c/connect -x 127.0.0.1 $tport'"
  wait_for "using cipher"
  enter
  quit_game
  tmux kill-session -t "$session"
  echo "ok: TinyFugue over TLS"
else
  echo "SKIP: tf5 not installed; TinyFugue over TLS not tried"
fi

if [[ -n $openssl ]]; then
  tmux new-session -d -s "$session" -x 100 -y 30 \
    "$openssl s_client -quiet -connect 127.0.0.1:$tport"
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
