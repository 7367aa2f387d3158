#!/bin/bash
# Start-up benchmark on a virtual X server of its own (Xvfb): QBSetup against
# a minimal Qt dialog that this benchmark builds itself, runs interleaved,
# each measured by qb_bench_map_watch (time from the start to the first
# mapped window and the processor time used by then; resident memory and
# threads SETTLE_MS after it). QBSetup
# runs from a folder of its own and from one of 1,880 other files (the size
# of a usual /usr/bin). Prints the medians and the ratios (targets: map at
# most 1.05 and memory at most 1.1 of the minimal dialog; the large folder
# about 1.0 of the small one). Runs that fail are counted and left out.
#   bench/startup/run.sh [BUILD_DIR] [ROUNDS] [SETTLE_MS]
set -euo pipefail
build=${1:-build}
rounds=${2:-21}
settle=${3:-500}
bin=$build/bin
for p in QBSetup qb_bench_minimal_dialog qb_bench_map_watch; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: build first" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (package xvfb)" >&2; exit 2; }
work=$(mktemp -d)
xvfb_pid=
cleanup() { [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 2>"$work/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 200); do [[ -s $work/display ]] && break; sleep 0.05; done
[[ -s $work/display ]] || { echo "Xvfb did not start: $(cat "$work/xvfb.err")" >&2; exit 1; }
exec 3>&-

mkdir -p "$work/small" "$work/big" "$work/config" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
cp "$bin/QBSetup" "$work/small/"
cp "$bin/QBSetup" "$work/big/"
for i in $(seq 1 1880); do : >"$work/big/program-$i"; done

export DISPLAY=:$(head -1 "$work/display") QT_QPA_PLATFORM=xcb \
  XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
unset LC_ALL LC_MESSAGES
# The programs in English (this shell keeps its own locale).
watch() { LANG=en_US.UTF-8 "$bin/qb_bench_map_watch" "$settle" "$@"; }

names=(minimal small big)
programs=("$bin/qb_bench_minimal_dialog" "$work/small/QBSetup" "$work/big/QBSetup")
declare -A failed
# A first run of each, not counted: caches filled, settings files written.
for i in 0 1 2; do
  watch "${programs[$i]}" >/dev/null || true
  : >"$work/${names[$i]}.runs"
  failed[${names[$i]}]=0
done
for r in $(seq 0 $((rounds - 1))); do
  for k in 0 1 2; do
    i=$(((r + k) % 3))
    if watch "${programs[$i]}" >>"$work/${names[$i]}.runs" 2>"$work/last.err"; then :; else
      failed[${names[$i]}]=$((failed[${names[$i]}] + 1))
      echo "${names[$i]}, round $((r + 1)): $(tr '\n' ' ' <"$work/last.err")" >&2
    fi
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# column FILE N: the median of the Nth field
column() { awk -v n="$2" '{ print $n }' "$1" | median; }
for n in "${names[@]}"; do
  [[ -s $work/$n.runs ]] || { echo "$n: no successful runs: $(cat "$work/last.err")" >&2; exit 1; }
  declare "map_$n=$(column "$work/$n.runs" 1)" "rss_$n=$(column "$work/$n.runs" 2)" \
    "threads_$n=$(column "$work/$n.runs" 3)" "cpu_$n=$(column "$work/$n.runs" 4)"
done
awk -v r="$rounds" -v s="$settle" \
  -v mm="$map_minimal" -v ms="$map_small" -v mb="$map_big" \
  -v rm="$rss_minimal" -v rs="$rss_small" -v rb="$rss_big" \
  -v tm="$threads_minimal" -v ts="$threads_small" -v tb="$threads_big" \
  -v cm="$cpu_minimal" -v cs="$cpu_small" -v cb="$cpu_big" \
  -v fm="${failed[minimal]}" -v fs="${failed[small]}" -v fb="${failed[big]}" 'BEGIN {
  f = "%-22s map %6.1f ms   CPU to map %6.1f ms   RSS %5.1f MB   threads %2d   (failed %d)\n"
  printf f, "minimal Qt dialog", mm / 1000, cm / 1000, rm / 1024, tm, fm
  printf f, "QBSetup, small folder", ms / 1000, cs / 1000, rs / 1024, ts, fs
  printf f, "QBSetup, 1,880 files", mb / 1000, cb / 1000, rb / 1024, tb, fb
  printf "ratio to the minimal dialog: map %.2f (target 1.05), CPU to map %.2f, RSS %.2f (target 1.1)\n",
         ms / mm, cs / cm, rs / rm
  printf "large folder to small:       map %.2f, CPU to map %.2f\n", mb / ms, cb / cs
  printf "(%d rounds, medians; memory and threads %d ms after the map)\n", r, s
}'
