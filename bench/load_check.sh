#!/usr/bin/env bash
# The load harness is run by hand; this only makes sure that it starts, reads
# its arguments and refuses bad ones, and that its probe does the same. The
# probes' CPU is named wherever placement is not what a case checks, so that
# the plan fits a machine of two CPUs.
set -uo pipefail
load=$1
probe=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

"$load" --help | grep -q -- '--flood' || fail "--help does not describe the flood"
plan=$("$load" --check -n 1000,10000 --seconds 30 --server-cpus 0 --swarm-cpus 0 --probe-cpus 0 --threads 2 --flood 3) ||
  fail "--check refused good arguments"
grep -q 'bots: 1000,10000; steady: 30s; server CPUs: 0 (1)' <<<"$plan" || fail "plan: $plan"
grep -q 'threads: 2' <<<"$plan" || fail "threads missing from plan: $plan"
grep -q 'flood: 3 (flooders 6 at 0/s)' <<<"$plan" || fail "flood missing from plan: $plan"

"$load" --help | grep -q -- '--burst' || fail "--help does not describe the burst"
grep -q 'burst: off' <<<"$plan" || fail "burst on without --burst: $plan"
grep -q 'mccp2: off' <<<"$plan" || fail "mccp2 on without --mccp2: $plan"
grep -q 'mccp2: on' <<<"$("$load" --check --mccp2 --server-cpus 0 --swarm-cpus 0 --probe-cpus 0)" ||
  fail "--mccp2 missing from plan"
grep -q 'per swarm: 2000;' <<<"$plan" || fail "per-swarm default changed: $plan"
plan=$("$load" --check --burst -n 2048,10000 --server-cpus 0 --swarm-cpus 0 --probe-cpus 0) ||
  fail "--check refused --burst"
grep -q 'burst: probed through the launch' <<<"$plan" || fail "burst missing from plan: $plan"
grep -q 'per swarm: 2048;' <<<"$plan" || fail "burst does not launch swarm's 2,048 at once: $plan"
plan=$("$load" --check --burst --per-swarm 500 --server-cpus 0 --swarm-cpus 0 --probe-cpus 0) ||
  fail "--check refused --burst --per-swarm"
grep -q 'per swarm: 500;' <<<"$plan" || fail "--per-swarm lost with --burst: $plan"

grep -q 'stop: kill' <<<"$plan" || fail "a plain run is stopped gracefully: $plan"
plan=$("$load" --check --shutdown --server-cpus 0 --swarm-cpus 0 --probe-cpus 0) ||
  fail "--check refused --shutdown --probe-cpus"
grep -q 'probe CPUs: 0' <<<"$plan" || fail "--probe-cpus lost: $plan"
grep -q 'stop: SIGTERM, timed' <<<"$plan" || fail "--shutdown missing from plan: $plan"

plan=$("$load" --check --storm -n 100 --server-cpus 0 --swarm-cpus 0 --probe-cpus 0) ||
  fail "--check refused --storm"
grep -q 'storm: on' <<<"$plan" || fail "--storm missing from plan: $plan"
grep -q 'storm: off' <<<"$("$load" --check --server-cpus 0 --swarm-cpus 0 --probe-cpus 0)" ||
  fail "storm on without --storm"

for bad in "-n ten" "--seconds x" "--bogus" "extra" "--flood 5" "--per-swarm 0" \
  "--burst --flood 3" "--burst=yes" "--burst --per-swarm 0" "--shutdown=yes" "--mccp2=yes" "--storm --mccp2" "--storm --flood 3" "--storm --burst"; do
  # shellcheck disable=SC2086
  if "$load" --check --server-cpus 0 --swarm-cpus 0 --probe-cpus 0 $bad >/dev/null 2>&1; then
    fail "accepted bad arguments: $bad"
  fi
done

"$probe" --help >/dev/null 2>&1 || fail "probe --help failed"
"$probe" --count 2 nosuchmode >/dev/null 2>&1 && fail "probe accepted an unknown mode"
"$probe" --help 2>&1 | grep -q 'echo' || fail "probe usage does not list its modes"
"$probe" --help 2>&1 | grep -q -- '--times' || fail "probe usage does not list --times"
"$probe" --help 2>&1 | grep -q 'storm' || fail "probe usage does not list the storm"
"$probe" --window 0 storm >/dev/null 2>&1 && fail "probe accepted a storm window of 0"
"$probe" --times >/dev/null 2>&1 && fail "probe accepted --times without a file"
echo "ok"
