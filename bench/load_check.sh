#!/usr/bin/env bash
# The load harness is run by hand; this only makes sure that it starts, reads
# its arguments and refuses bad ones, and that its probe does the same.
set -uo pipefail
load=$1
probe=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

"$load" --help | grep -q -- '--flood' || fail "--help does not describe the flood"
plan=$("$load" --check -n 1000,10000 --seconds 30 --server-cpus 0 --swarm-cpus 0 --threads 2 --flood 3) ||
  fail "--check refused good arguments"
grep -q 'bots: 1000,10000; steady: 30s; server CPUs: 0 (1)' <<<"$plan" || fail "plan: $plan"
grep -q 'threads: 2' <<<"$plan" || fail "threads missing from plan: $plan"
grep -q 'flood: 3 (flooders 6 at 0/s)' <<<"$plan" || fail "flood missing from plan: $plan"

for bad in "-n ten" "--seconds x" "--bogus" "extra" "--flood 5" "--per-swarm 0"; do
  # shellcheck disable=SC2086
  if "$load" --check --server-cpus 0 --swarm-cpus 0 $bad >/dev/null 2>&1; then
    fail "accepted bad arguments: $bad"
  fi
done

"$probe" --help >/dev/null 2>&1 || fail "probe --help failed"
"$probe" --count 2 nosuchmode >/dev/null 2>&1 && fail "probe accepted an unknown mode"
"$probe" --help 2>&1 | grep -q 'echo' || fail "probe usage does not list its modes"
echo "ok"
