#!/bin/bash
# What a full program folder costs QBSetup's start, in instructions
# (callgrind, steady on a busy machine): QBSetup runs offscreen from a folder
# of its own and from one of 1,900 other files (a usual /usr/bin) until it is
# idle with the guide shown, then is asked to close. Prints the instructions
# of each run, those of the folder's listing for the picture overrides, and
# the ratio of the runs (target: about 1.0).
#   bench/startup/folder.sh [BUILD_DIR] [FILES]
set -euo pipefail
build=${1:-build}
files=${2:-1900}
program=$build/bin/QBSetup
[[ -x $program ]] || { echo "missing $program: build first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is missing (package valgrind)" >&2; exit 2; }
work=$(mktemp -d)
pid=
cleanup() { [[ -n $pid ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/small" "$work/big" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$work/small/"
cp "$program" "$work/big/"
for i in $(seq 1 "$files"); do : >"$work/big/program-$i"; done

# run NAME: callgrind until the instruction count stands still for 2 s
# (the guide shown, the program waiting for the user), then SIGTERM.
run() {
  local name=$1 last=-1 still=0 now
  mkdir -p "$work/$name.config" "$work/$name.home"
  XDG_CONFIG_HOME=$work/$name.config HOME=$work/$name.home XDG_RUNTIME_DIR=$work/runtime \
    QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$work/$name/QBSetup" \
    >"$work/$name.log" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    sleep 0.5
    now=$(callgrind_control -e "$pid" 2>/dev/null | awk '/Th 1/ { gsub(",", "", $3); print $3 }')
    if [[ -n $now && $now == "$last" ]]; then
      still=$((still + 1))
      ((still >= 4)) && break
    else
      still=0
    fi
    last=${now:-$last}
  done
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
  [[ -s $work/$name.out ]] || { echo "$name: no callgrind output: $(tail -3 "$work/$name.log")" >&2; exit 1; }
}
# inclusive FILE PATTERN: the inclusive instructions of the functions matching
total() { awk '/^summary:/ { print $2 }' "$1"; }
listing() {
  callgrind_annotate --inclusive=yes --threshold=100 "$1" 2>/dev/null |
    awk '/modules.cpp:ProgramFolder/ && !/=>/ { gsub(",", "", $1); print $1; exit }'
}
run small
run big
awk -v s="$(total "$work/small.out")" -v b="$(total "$work/big.out")" \
  -v ls="$(listing "$work/small.out")" -v lb="$(listing "$work/big.out")" -v n="$files" 'BEGIN {
  printf "QBSetup, own folder:  %7.2f M instructions, of them the listing %6.3f M\n", s / 1e6, ls / 1e6
  printf "QBSetup, %d files: %7.2f M instructions, of them the listing %6.3f M\n", n, b / 1e6, lb / 1e6
  printf "large folder to small: %.3f\n", b / s
}'
