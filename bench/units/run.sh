#!/bin/bash
# The Units window with many simulated units, against qbsetup-cli on the same
# fleet in the same run (bench/units/units_bench.cpp says what is timed):
# the search of a /22 holding UNITS units, an apply to all of them, the time
# from a unit's result to its row, filling the table with UNITS rows, and
# how long the window thread is ever busy at a time. Targets: the window's
# search and apply at most 1.2 of the tool's, a result in its row within
# 0.2 s, 1,000 rows filled within 0.05 of the tool's apply, the window thread
# never busy for more than 0.1 s at a time. Offscreen; the change log and
# settings of the run go to a folder of their own.
#   bench/units/run.sh [BUILD_DIR] [UNITS] [PARALLEL]
set -euo pipefail
build=${1:-build}
units=${2:-1000}
parallel=${3:-100}
bin=$build/bin
for p in qb_bench_units qbsetup-cli QBSetup; do
  [[ -x $bin/$p ]] || { echo "missing $bin/$p: build first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime \
  QT_QPA_PLATFORM=offscreen "$bin/qb_bench_units" "$(cd "$bin" && pwd)" "$units" "$parallel"
