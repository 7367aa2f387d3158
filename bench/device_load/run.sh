#!/bin/bash
# Load benchmark: `qbsetup-cli show` against a minimal client that types the
# same dialogue (greeting, menu, flow-control query) as fast as the answers
# come, alternately against one simulator. Prints the medians and their
# ratio for each case (targets in brackets):
#   tcp          over TCP on loopback                              [1.5]
#   pty BAUD     over the pseudo-terminal, the simulator throttled  [1.02]
#   pty fast     over the pseudo-terminal, not throttled           [3]
#   tcp paged    over TCP to a unit that pauses every 3 lines with
#                "Press <Enter> to continue", against the same load
#                from a unit that does not                         [1.5]
#   stop         from SIGTERM to the end of a serial load that waits
#                for a late prompt, against the same for `sleep`   (ms matter:
#                well under 100)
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
sims=()
cleanup() {
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now_us() { echo $(( $(date +%s%N) / 1000 )); }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# start_sim OUT ARGS...: starts qbsim writing its first lines to OUT, waits
# for the first
start_sim() {
  local out=$1
  shift
  "$bin/qbsim" "$@" >"$out" 2>"$work/sim.err" &
  sims+=($!)
  for _ in $(seq 100); do [[ -s $out ]] && return 0; sleep 0.05; done
  echo "qbsim did not start: $(cat "$work/sim.err")" >&2
  exit 1
}

stop_sims() {
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  sims=()
}

cli() { "$bin/qbsetup-cli" --quiet "$@" show >/dev/null 2>"$work/cli.err"; }
client() { "$bin/qb_bench_minimal_client" "$@"; }

# measure NAME "SUBJECT COMMAND" "BASELINE COMMAND": runs the two in turn
measure() {
  local name=$1 subject=$2 baseline=$3
  : >"$work/subject.times"
  : >"$work/baseline.times"
  local failed_subject=0 failed_baseline=0
  for _ in $(seq "$rounds"); do
    t0=$(now_us)
    if eval "$subject"; then
      echo $(($(now_us) - t0)) >>"$work/subject.times"
    else
      failed_subject=$((failed_subject + 1))
    fi
    t1=$(now_us)
    if eval "$baseline"; then
      echo $(($(now_us) - t1)) >>"$work/baseline.times"
    else
      failed_baseline=$((failed_baseline + 1))
    fi
  done
  if [[ ! -s $work/subject.times || ! -s $work/baseline.times ]]; then
    echo "$name: no successful runs (failed $failed_subject/$failed_baseline):" \
      "$(tr '\n' ' ' <"$work/cli.err")"
    return
  fi
  local ms mb
  ms=$(median <"$work/subject.times")
  mb=$(median <"$work/baseline.times")
  awk -v n="$name" -v s="$ms" -v b="$mb" -v r="$rounds" -v fs="$failed_subject" \
    -v fb="$failed_baseline" 'BEGIN {
    printf "%-10s subject %8.1f ms   baseline %8.1f ms   ratio %.2f   (%d rounds, medians; failed %d/%d)\n",
           n, s / 1000, b / 1000, s / b, r, fs, fb }'
}

# interrupted PROGRAM ARGS...: starts it, lets it run 300 ms (qbsetup-cli
# has opened the port and waits for the late prompt by then), sends SIGTERM
# and prints the microseconds until it has ended
interrupted() {
  "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep 0.3
  local t0
  t0=$(now_us)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(($(now_us) - t0))
}

# hold PTY: keeps the terminal open from here, so that the simulator never
# finds it without a reader (it then looks for one only every 100 ms, which
# every run would pay); nothing is read through it
hold() { exec 9<>"$1"; }

start_sim "$work/tcp.out" --tcp 127.0.0.1:0
target=$(sed -n 's/^tcp //p' "$work/tcp.out" | head -1)
start_sim "$work/paged.out" --tcp 127.0.0.1:0 --page 3
paged=$(sed -n 's/^tcp //p' "$work/paged.out" | head -1)
measure "tcp" "cli --tcp $target" "client --tcp $target"
measure "tcp paged" "cli --tcp $paged" "cli --tcp $target"
exec 9>&-
stop_sims

start_sim "$work/pty.out" --pty --baud "$baud"
hold "$(head -1 "$work/pty.out")"
measure "pty $baud" "cli --serial $(head -1 "$work/pty.out")" \
  "client --serial $(head -1 "$work/pty.out")"
exec 9>&-
stop_sims

start_sim "$work/fast.out" --pty
hold "$(head -1 "$work/fast.out")"
measure "pty fast" "cli --serial $(head -1 "$work/fast.out")" \
  "client --serial $(head -1 "$work/fast.out")"
exec 9>&-
stop_sims

start_sim "$work/slow.out" --pty --fault slow-prompt=60000 --log "$work/slow.log"
slow=$(head -1 "$work/slow.out")
hold "$slow"
: >"$work/stop.us"
: >"$work/sleep.us"
for _ in $(seq "$rounds"); do
  interrupted "$bin/qbsetup-cli" --quiet --serial "$slow" show >>"$work/stop.us"
  interrupted sleep 30 >>"$work/sleep.us"
done
awk -v s="$(median <"$work/stop.us")" -v b="$(median <"$work/sleep.us")" -v r="$rounds" 'BEGIN {
  printf "%-10s subject %8.1f ms   baseline %8.1f ms   ratio %.2f   (%d rounds, medians)\n",
         "stop", s / 1000, b / 1000, s / b, r }'
exec 9>&-
stop_sims
