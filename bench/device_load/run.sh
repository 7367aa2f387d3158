#!/bin/bash
# Load benchmark: `qbsetup-cli show` against a minimal client that types the
# same dialogue (greeting, menu, flow-control query) as fast as the answers
# come, alternately against one simulator, over TCP on loopback and over the
# pseudo-terminal with the simulator throttled to 9600 baud. Prints the
# medians and their ratio (targets: at most 1.5 over TCP, 1.1 at 9600 baud).
# Runs that fail are counted and left out of the medians.
#   bench/device_load/run.sh [BUILD_DIR] [ROUNDS] [BAUD]
set -euo pipefail
build=${1:-build}
rounds=${2:-31}
baud=${3:-9600}
bin=$build/bin
for p in qbsim qbsetup-cli qb_bench_minimal_client; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: build first" >&2; exit 2; }
done
work=$(mktemp -d)
sim_pid=
cleanup() { [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

now_us() { echo $(( $(date +%s%N) / 1000 )); }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# start_sim ARGS...: starts qbsim, waits for its first line
start_sim() {
  "$bin/qbsim" "$@" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do [[ -s $work/sim.out ]] && return 0; sleep 0.05; done
  echo "qbsim did not start: $(cat "$work/sim.err")" >&2
  exit 1
}

stop_sim() { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true; sim_pid=; }

# measure NAME CLI_ARGS -- CLIENT_ARGS
measure() {
  local name=$1 cli_target=$2 client_target=$3
  : >"$work/cli.times"
  : >"$work/client.times"
  local failed_cli=0 failed_client=0
  for _ in $(seq "$rounds"); do
    t0=$(now_us)
    if "$bin/qbsetup-cli" --quiet $cli_target show >/dev/null 2>"$work/cli.err"; then
      echo $(($(now_us) - t0)) >>"$work/cli.times"
    else
      failed_cli=$((failed_cli + 1))
    fi
    t1=$(now_us)
    if "$bin/qb_bench_minimal_client" $client_target; then
      echo $(($(now_us) - t1)) >>"$work/client.times"
    else
      failed_client=$((failed_client + 1))
    fi
  done
  if [[ ! -s $work/cli.times || ! -s $work/client.times ]]; then
    echo "$name: no successful runs (qbsetup-cli failed $failed_cli, client $failed_client):" \
      "$(tr '\n' ' ' <"$work/cli.err")"
    return
  fi
  local mc mb
  mc=$(median <"$work/cli.times")
  mb=$(median <"$work/client.times")
  awk -v n="$name" -v c="$mc" -v b="$mb" -v r="$rounds" -v fc="$failed_cli" -v fb="$failed_client" 'BEGIN {
    printf "%-12s qbsetup-cli %8.1f ms   minimal client %8.1f ms   ratio %.2f   (%d rounds, medians; failed %d/%d)\n",
           n, c / 1000, b / 1000, c / b, r, fc, fb }'
}

start_sim --tcp 127.0.0.1:0
target=$(sed -n 's/^tcp //p' "$work/sim.out" | head -1)
measure "tcp" "--tcp $target" "--tcp $target"
stop_sim

start_sim --pty --baud "$baud"
pty=$(head -1 "$work/sim.out")
measure "pty $baud" "--serial $pty" "--serial $pty"
stop_sim
