#!/bin/bash
# The bench benchmarks: units on serial cables at 9600 baud, each on a
# pseudo-terminal of its own (qbsim --units), against one unit on its cable.
#  - apply of a changed configuration (the change, its check and the restart
#    out of setup mode) to 1, 8 and 32 serial rows of a hosts file with
#    --parallel as large, as ratios to `--serial PORT apply` of the same
#    change on one unit (target: at most 1.1 each: N units on N cables take
#    one unit's time);
#  - provision: the time from a unit's link appearing in the watched folder
#    to the first line typed to it, against the time from starting
#    `--serial PORT show` to its first line (target: at most 100 ms). Both
#    ends are read from the simulator's log, on one clock.
# Medians of ROUNDS runs; every apply run sets a data port no run set before,
# so each unit changes.
#   bench/serial/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
bin=$build/bin
for p in qbsim qbsetup-cli; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: build first" >&2; exit 2; }
done
work=$(mktemp -d)
sims=()
cleanup() {
  local p
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now_us() { echo $(($(date +%s%N) / 1000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# start_bench NAME ARGS...: a bench of qbsim --units with its links in
# $work/NAME and its log in $work/NAME.log; waits for its first line
start_bench() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$bin/qbsim" --plug-dir "$work/$name" --log "$work/$name.log" --baud 9600 --restart-ms 300 \
    --stays-in-setup "$@" >"$work/$name.out" 2>"$work/$name.err" &
  sims+=($!)
  for _ in $(seq 200); do
    [[ -s $work/$name.out ]] && return 0
    sleep 0.02
  done
  echo "qbsim did not start: $(cat "$work/$name.err")" >&2
  exit 1
}

# link NAME I: the link of the I-th unit of bench NAME
link() { printf '%s/%s/usb-QBSim_Bench_Adapter_QB%04d-if00-port0' "$work" "$1" "$2"; }

# log_ms "YYYY-MM-DD HH:MM:SS.mmm": the time of a log line in ms since 1970
log_ms() { date -d "$1" +%s%3N; }

# time_us COMMAND...: prints the run time in microseconds; fails with it
time_us() {
  local t0
  t0=$(now_us)
  "$@" >/dev/null 2>"$work/last.err" || { echo "failed: $* ($(tr '\n' ' ' <"$work/last.err"))" >&2; return 1; }
  echo $(($(now_us) - t0))
}

# Apply: 32 units plugged in at once; fleets of their first 1, 8 and 32.
start_bench apply --units 32 --plug-every 0
for _ in $(seq 200); do [[ -e $(link apply 32) ]] && break; sleep 0.02; done
for n in 1 8 32; do
  : >"$work/hosts$n.txt"
  for i in $(seq 1 "$n"); do echo "serial:$(link apply "$i")" >>"$work/hosts$n.txt"; done
  : >"$work/fleet$n.times"
done
: >"$work/one.times"
port=1000
change() {
  port=$((port + 1))
  echo "{\"port\": $port}" >"$work/want.json"
}
for _ in $(seq "$rounds"); do
  change
  time_us "$bin/qbsetup-cli" --quiet --serial "$(link apply 1)" apply "$work/want.json" >>"$work/one.times"
  for n in 1 8 32; do
    change
    time_us "$bin/qbsetup-cli" --quiet --hosts "$work/hosts$n.txt" --parallel "$n" apply \
      "$work/want.json" >>"$work/fleet$n.times"
  done
done
one=$(median <"$work/one.times")
for n in 1 8 32; do
  fleet=$(median <"$work/fleet$n.times")
  awk -v o="$one" -v f="$fleet" -v r="$rounds" -v n="$n" 'BEGIN {
    printf "apply    %2d serial units %8.1f ms   one unit (--serial) %8.1f ms   ratio %.2f   (target <= 1.1; %d rounds, medians)\n",
           n, f / 1000, o / 1000, f / o, r }'
done

# The first line typed to a unit after its start, against the start given.
#   first_line_ms LOG CHANNEL SINCE_MS: prints the ms from SINCE_MS
first_line_ms() {
  while read -r day time rest; do
    local at
    at=$(log_ms "$day $time")
    if ((at >= $3)); then
      echo $((at - $3))
      return 0
    fi
  done < <(grep " $2 < " "$1")
  echo "no line typed on $2 after $3" >&2
  return 1
}

# Direct: `--serial PORT show` from its start to its first line.
: >"$work/direct.times"
for _ in $(seq "$rounds"); do
  t0=$(($(date +%s%N) / 1000000))
  "$bin/qbsetup-cli" --quiet --serial "$(link apply 2)" show >/dev/null
  first_line_ms "$work/apply.log" pty2 "$t0" >>"$work/direct.times"
done

# Provision: units plugged in one by one while it watches.
start_bench_later() { start_bench plug --units "$rounds" --plug-every 1500; }
mkdir -p "$work/plug"
"$bin/qbsetup-cli" provision --watch "$work/plug" --once "$rounds" --state "$work/pool.json" \
  --pool 10.0.0.20-250 "$work/want.json" >"$work/provision.out" 2>"$work/provision.err" &
provision=$!
for _ in $(seq 200); do
  grep -q watching "$work/provision.err" 2>/dev/null && break
  sleep 0.02
done
start_bench_later
wait "$provision" || { echo "provision failed: $(cat "$work/provision.err")" >&2; exit 1; }
: >"$work/plug.times"
for i in $(seq 1 "$rounds"); do
  plugged=$(grep " pty$i \* plugged" "$work/plug.log" | head -1 | cut -d' ' -f1,2)
  first_line_ms "$work/plug.log" "pty$i" "$(log_ms "$plugged")" >>"$work/plug.times"
done
direct=$(median <"$work/direct.times")
plug=$(median <"$work/plug.times")
awk -v p="$plug" -v d="$direct" -v r="$rounds" 'BEGIN {
  printf "provision  link appears -> first line typed %6.0f ms   --serial start -> first line %6.0f ms   ratio %.2f   (target <= 100 ms; %d units, medians)\n",
         p, d, (d > 0 ? p / d : 0), r }'
