#!/bin/bash
# Fleet benchmarks, against simulated units each on an address of its own in
# 127.0.0.0/8 and all on one port (the first binds port 0):
#  - apply of a changed configuration to 50 units with --parallel 50, as a
#    ratio to the same apply on one unit (target: at most 2);
#  - discover of a /24 holding 20 units, as a ratio to one connect time-out
#    plus one load of one unit (target: at most 1.5);
#  - unchanged reruns (apply of what the units already hold) of 1, 32 and
#    200 units with --parallel as large, as ratios to the one unit (the
#    fleet ends with its last unit: 200 units at most 0.5 s);
#  - apply of a changed configuration to 200 units with --parallel 200, as a
#    ratio to one unit (target: at most 1.2);
#  - as root: discover of a /24 whose empty addresses drop packets (a network
#    namespace of its own with nftables rules), as a ratio to one connect
#    time-out plus one load (target: at most 1.2).
# Medians of ROUNDS runs; every apply run changes the speed (two
# configurations take turns).
#   bench/fleet/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
bin=$build/bin
for p in qbsim qbsetup-cli; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: build first" >&2; exit 2; }
done
work=$(mktemp -d)
# The simulators' process numbers go to a file: start_fleet runs in a
# command substitution, whose variables die with it, and the units it
# started must still be stopped at the end.
cleanup() {
  local p
  if [[ -f $work/pids ]]; then
    while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now_us() { echo $(($(date +%s%N) / 1000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# start_sim ADDRESS PORT: one simulated unit; prints the port it listens on
start_sim() {
  local address=$1 port=$2 out=$work/sim-$1.out
  "$bin/qbsim" --tcp "$address:$port" --set "IpAddress=$address" --restart-ms 300 \
    >"$out" 2>/dev/null &
  local pid=$!
  echo "$pid" >>"$work/pids"
  for _ in $(seq 100); do
    [[ -s $out ]] && { sed -n 's/^tcp .*://p' "$out" | head -1; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.02
  done
  return 1
}

# start_fleet PREFIX FIRST COUNT: units at PREFIX.FIRST ... on one port
start_fleet() {
  local prefix=$1 first=$2 count=$3 port
  port=$(start_sim "$prefix.$first" 0) || { echo "qbsim did not start" >&2; exit 1; }
  for i in $(seq $((first + 1)) $((first + count - 1))); do
    start_sim "$prefix.$i" "$port" >/dev/null || { echo "qbsim did not start at $prefix.$i:$port" >&2; exit 1; }
  done
  echo "$port"
}

# time_us COMMAND...: prints the run time in microseconds; fails with it
time_us() {
  local t0
  t0=$(now_us)
  "$@" >/dev/null 2>"$work/last.err" || { echo "failed: $* ($(tr '\n' ' ' <"$work/last.err"))" >&2; return 1; }
  echo $(($(now_us) - t0))
}

# A changed configuration applied to the fleet of HOSTS at --parallel N and
# to its first unit ONE alone, taking turns each round; prints the medians
# and their ratio against TARGET.
#   apply_ratio ONE HOSTS N ONE_TIMES FLEET_TIMES TARGET
apply_ratio() {
  local one_unit=$1 hosts=$2 parallel=$3 one_times=$work/$4.times fleet_times=$work/$5.times
  local config=a one fleet
  : >"$one_times"
  : >"$fleet_times"
  for _ in $(seq "$rounds"); do
    time_us "$bin/qbsetup-cli" --quiet --tcp "$one_unit" apply "$work/$config.json" >>"$one_times"
    time_us "$bin/qbsetup-cli" --quiet --hosts "$hosts" --parallel "$parallel" apply "$work/$config.json" \
      >>"$fleet_times"
    [[ $config == a ]] && config=b || config=a
  done
  one=$(median <"$one_times")
  fleet=$(median <"$fleet_times")
  awk -v o="$one" -v f="$fleet" -v r="$rounds" -v n="$parallel" -v t="$6" 'BEGIN {
    printf "apply    %3d units %8.1f ms   1 unit   %8.1f ms   ratio %.2f   (target <= %s; %d rounds, medians)\n",
           n, f / 1000, o / 1000, f / o, t, r }'
}

echo '{"speed": 19200}' >"$work/a.json"
echo '{"speed": 9600}' >"$work/b.json"

# apply: 50 units, and one of them alone
port=$(start_fleet 127.0.2 1 50)
: >"$work/hosts.txt"
for i in $(seq 1 50); do echo "127.0.2.$i:$port" >>"$work/hosts.txt"; done
apply_ratio "127.0.2.1:$port" "$work/hosts.txt" 50 one fleet 2

# discover: 20 units spread over a /24
timeout=1000
port=$(start_fleet 127.0.3 10 20)
: >"$work/load.times"
: >"$work/discover.times"
for _ in $(seq "$rounds"); do
  time_us "$bin/qbsetup-cli" --quiet --tcp "127.0.3.10:$port" --timeout "$timeout" show >>"$work/load.times"
  time_us "$bin/qbsetup-cli" --quiet discover 127.0.3.0/24 --port "$port" --timeout "$timeout" \
    >>"$work/discover.times"
done
found=$("$bin/qbsetup-cli" --quiet discover 127.0.3.0/24 --port "$port" --timeout "$timeout" --json | wc -l)
load=$(median <"$work/load.times")
disc=$(median <"$work/discover.times")
awk -v d="$disc" -v l="$load" -v t="$timeout" -v r="$rounds" -v n="$found" 'BEGIN {
  base = t * 1000 + l
  printf "discover  /24, %d units found %8.1f ms   time-out %d ms + one load %.1f ms   ratio %.2f   (target <= 1.5; %d rounds, medians)\n",
         n, d / 1000, t, l / 1000, d / base, r }'

# unchanged reruns: 1, 32 and 200 units that already hold the configuration
port=$(start_fleet 127.0.4 1 200)
fleet200=$port
echo '{"speed": 9600}' >"$work/same.json"
for n in 1 32 200; do
  : >"$work/hosts$n.txt"
  for i in $(seq 1 "$n"); do echo "127.0.4.$i:$port" >>"$work/hosts$n.txt"; done
  : >"$work/rerun$n.times"
done
for _ in $(seq "$rounds"); do
  for n in 1 32 200; do
    time_us "$bin/qbsetup-cli" --quiet --hosts "$work/hosts$n.txt" --parallel "$n" apply \
      "$work/same.json" >>"$work/rerun$n.times"
  done
done
r1=$(median <"$work/rerun1.times")
r32=$(median <"$work/rerun32.times")
r200=$(median <"$work/rerun200.times")
awk -v a="$r1" -v b="$r32" -v c="$r200" -v r="$rounds" 'BEGIN {
  printf "rerun     unchanged: 1 unit %8.1f ms   32 units %8.1f ms (ratio %.2f)   200 units %8.1f ms (ratio %.2f; target <= 500 ms)   (%d rounds, medians)\n",
         a / 1000, b / 1000, b / a, c / 1000, c / a, r }'

# apply: 200 units at once, and one of them alone
apply_ratio "127.0.4.1:$fleet200" "$work/hosts200.txt" 200 one200 fleet200 1.2

# discover where the empty addresses drop packets: only in a network
# namespace of its own, which needs root; nothing leaves its loopback.
if [[ $(id -u) != 0 ]] || ! command -v nft >/dev/null || ! command -v unshare >/dev/null; then
  echo "discover  dropping /24: skipped (needs root, nft and unshare)"
  exit 0
fi
export -f start_sim start_fleet time_us median now_us
export bin work rounds
unshare -n bash -c '
set -euo pipefail
ip link set lo up
# Every address of the /24 but the units drops what is sent to it.
nft -f - <<RULES
table ip qbbench {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr 127.0.8.0/24 ip daddr != 127.0.8.10-127.0.8.29 drop
  }
}
RULES
timeout=1000
port=$(start_fleet 127.0.8 10 20)
: >"$work/dload.times"
: >"$work/ddisc.times"
for _ in $(seq "$rounds"); do
  time_us "$bin/qbsetup-cli" --quiet --tcp "127.0.8.10:$port" --timeout "$timeout" show >>"$work/dload.times"
  time_us "$bin/qbsetup-cli" --quiet discover 127.0.8.0/24 --port "$port" --timeout "$timeout" \
    >>"$work/ddisc.times"
done
found=$("$bin/qbsetup-cli" --quiet discover 127.0.8.0/24 --port "$port" --timeout "$timeout" --json | wc -l)
load=$(median <"$work/dload.times")
disc=$(median <"$work/ddisc.times")
awk -v d="$disc" -v l="$load" -v t="$timeout" -v r="$rounds" -v n="$found" "BEGIN {
  base = t * 1000 + l
  printf \"discover  dropping /24, %d units found %8.1f ms   time-out %d ms + one load %.1f ms   ratio %.2f   (target <= 1.2; %d rounds, medians)\\n\",
         n, d / 1000, t, l / 1000, d / base, r }"
'
