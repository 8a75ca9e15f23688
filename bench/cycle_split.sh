#!/usr/bin/env bash
# Where each record's time goes, between the sender and the simulated
# instrument, in one unpaced upgrade by the real kv7143-upgrade (the window or
# --run, as bench/utility_probe.sh runs them) and one by the plain loop:
# every read, write and poll of both sides is noted by a preloaded library
# (bench/cycle_shim.c), and bench/cycle_split.py lays the two sides' notes
# together and prints the split of a cycle.
#
#   bench/cycle_split.sh BUILD_DIR IMAGE_DIR [command-line|window]
#
# The notes cost each call two clock readings, on both sides alike; the
# figures are therefore a little above utility_probe.sh's.
set -euo pipefail
usage="usage: bench/cycle_split.sh BUILD_DIR IMAGE_DIR [command-line|window]"
build=${1:?$usage}
images=${2:?$usage}
mode=${3:-command-line}
here=$(cd "$(dirname "$0")" && pwd)
command -v cc >/dev/null || { echo "cycle_split.sh: no C compiler (cc)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "cycle_split.sh: python3 is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -shared -fPIC -o "$work/cycle_shim.so" "$here/cycle_shim.c" -ldl ||
  { echo "cycle_split.sh: cannot build cycle_shim.c" >&2; exit 1; }
mkdir "$work/notes"
# Preloaded into everything the probe starts; only the processes that spoke
# on a line long enough leave notes.
CYCLE_SPLIT_DIR=$work/notes LD_PRELOAD=$work/cycle_shim.so \
  bash "$here/utility_probe.sh" "$mode" "$build" "$images" >"$work/probe" ||
  { echo "cycle_split.sh: utility_probe.sh $mode failed" >&2; exit 1; }
echo "$mode, utility_probe's figures: $(tr '\n' ' ' <"$work/probe")"
python3 "$here/cycle_split.py" "$work/notes"
