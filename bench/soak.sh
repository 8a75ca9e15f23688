#!/usr/bin/env bash
# The soak benchmark (bench/soak.py): RUNS consecutive `kv7143-upgrade --run`
# upgrades of the simulated instrument, then STARTS presses of Start in one
# window under Xvfb, every FAIL_EVERY-th with the instrument silent. Prints a
# line per run and the figures of bench/README.md. About 3.5 s per run and
# per Start with the sample images: the defaults take about 80 minutes.
# Builds the Release programs in build-bench/; installs nothing
# (scripts/setup.sh has put in place Xvfb, xdotool, objcopy and python3).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: bench/soak.sh [RUNS [STARTS [FAIL_EVERY]]]   (1000 300 10)"
runs=${1:-1000} starts=${2:-300} fail_every=${3:-10}
for number in "$runs" "$starts" "$fail_every"; do
  [[ $number =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
done

build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON >&2
cmake --build "$build" -j2 --target kv7143-upgrade kv7143-sim >&2
images=$(mktemp -d /tmp/kv7143-soak-XXXXXX)
trap 'rm -rf "$images"' EXIT
tools/make-sample-images.sh "$images" >/dev/null

status=0
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
if ((runs > 0)); then python3 bench/soak.py command-line "$build" "$images" "$runs" || status=1; fi
if ((starts > 0)); then
  python3 bench/soak.py window "$build" "$images" "$starts" "$fail_every" || status=1
fi
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
exit "$status"
