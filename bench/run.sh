#!/usr/bin/env bash
# Measures kv7143-upgrade and prints the table of bench/README.md (Markdown
# on stdout, progress on stderr):
#  - whole upgrades of the simulated instrument along the utility's own path
#    (bench/transfer_bench), in turn with the same upgrade as a plain loop
#    (bench/lock_step_loop), unpaced and at 115200 baud against the line's
#    least time (bench/line_time);
#  - what the simulated instrument itself costs per paced record
#    (bench/sim_cost), so that the paced rows are known to measure the senders;
#  - the real executable watched from outside (bench/utility_probe.sh): its
#    idle cost, and under Xvfb its peak memory and speed with its window.
# Builds the Release benchmarks in build-bench/. Installs nothing:
# scripts/setup.sh has put in place what it uses (objcopy, Xvfb, xdotool).
# Takes about ten minutes with the defaults, most of it the paced upgrades.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: bench/run.sh [options]
  --runs N          unpaced upgrades per side (9)
  --paced-runs N    upgrades per side at 115200 baud, about 80 s each (3)
  --sim-cost-runs N runs of sim_cost, 2 x 2,000 paced records, about 16 s each (3)
  --idle-seconds N  idle time of the utility to measure (10; 0: none)
  --window-runs N   upgrades by the real executable under Xvfb, each followed
                    by the plain loop in a process of its own (3)
  --command-runs N  the same by the command line (kv7143-upgrade --run) (3)
  --quiet-wait S    before each upgrade, wait up to S seconds for the machine's
                    other work to pause (20; 0: do not wait)
  --raw FILE        keep every run's figures in FILE (formats: bench/bench_table.awk)
One side alone, e.g. for profiling: build-bench/bench/transfer_bench IMAGE_DIR
(bench/run.sh --images-only IMAGE_DIR makes the images)."
# The images every side upgrades: 512 KiB of application, four blocks of
# 32 KiB of chemistry data.
make_images() {
  tools/make-sample-images.sh "$1" $((512 * 1024)) 0x00200000:32768 0x00210000:32768 \
    0x00240000:32768 0x00280000:32768
}
if [ "${1:-}" = --images-only ]; then
  make_images "${2:?$usage}"
  exit 0
fi
runs=9 paced_runs=3 sim_cost_runs=3 idle_seconds=10 window_runs=3 command_runs=3 quiet_wait=20
raw=
number() { [[ ${1:-} =~ ^[0-9]+$ ]] && echo "$1" || { echo "$usage" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
  case $1 in
  --help) echo "$usage"; exit 0 ;;
  --runs) runs=$(number "${2:-}") ;;
  --paced-runs) paced_runs=$(number "${2:-}") ;;
  --sim-cost-runs) sim_cost_runs=$(number "${2:-}") ;;
  --idle-seconds) idle_seconds=$(number "${2:-}") ;;
  --window-runs) window_runs=$(number "${2:-}") ;;
  --command-runs) command_runs=$(number "${2:-}") ;;
  --quiet-wait) quiet_wait=$(number "${2:-}") ;;
  --raw) raw=${2:?$usage} ;;
  *) echo "$usage" >&2; exit 2 ;;
  esac
  shift 2
done

build=build-bench
bin=$build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON >&2
cmake --build "$build" -j2 --target transfer_bench lock_step_loop line_time sim_cost \
  kv7143-upgrade kv7143-sim >&2

images=$(mktemp -d /tmp/kv7143-bench-XXXXXX)
trap 'rm -rf "$images"' EXIT
echo "Making image files with objcopy..." >&2
make_images "$images"
raw=${raw:-$images/figures}
: > "$raw"
load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
busy_runs=0
failures=0

# Per mille of the processors' time that went to work over half a second.
busy_per_mille() {
  local before after i total=0
  read -r -a before < /proc/stat
  sleep 0.5
  read -r -a after < /proc/stat
  for i in $(seq 1 10); do total=$((total + after[i] - before[i])); done
  local idle=$((after[4] - before[4] + after[5] - before[5]))  # idle, iowait
  echo $((total > 0 ? 1000 * (total - idle) / total : 0))
}

# Other programs share this machine: waits up to --quiet-wait seconds for
# half a second in which they leave the processors nearly idle, and counts
# the upgrades that had to go ahead among them.
wait_for_quiet() {
  [ "$quiet_wait" -gt 0 ] || return 0
  local deadline=$((SECONDS + quiet_wait))
  while [ "$(busy_per_mille)" -gt 150 ]; do
    if [ "$SECONDS" -gt "$deadline" ]; then busy_runs=$((busy_runs + 1)); return; fi
  done
}

# A line of an upgrade's figures (see bench/one_upgrade.h) as people read it.
readable() {
  awk '{ side = "" }
    NF == 7 && $1 !~ /^[0-9]/ { side = $1 ": "; $1 = ""; $0 = $0 }
    NF == 6 && $1 ~ /^[0-9]/ { printf "  %s%.2f and %.2f µs/record, %.1f ms sender CPU, %.3f s in all\n",
                     side, $3 / $4, $5 / $6, $2 / 1e3, $1 / 1e6; next }
    { print "  " $0 }'
}

# Runs a measuring command; its lines go to the figures, each after PREFIX.
# Usage: measure PREFIX DESCRIPTION COMMAND...
measure() {
  local prefix=$1 what=$2 figures
  shift 2
  wait_for_quiet
  if figures=$("$@"); then
    sed "s/^/$prefix/" <<<"$figures" >> "$raw"
    echo "$what:" >&2
    readable <<<"$figures" >&2
  else
    echo "$what: FAILED" >&2
    failures=$((failures + 1))
  fi
}

# Upgrades of one kind (unpaced, paced), the two sides taking turns at going
# first.
series() {
  local kind=$1 count=$2 i side option=()
  [ "$kind" = paced ] && option=(--paced)
  for ((i = 1; i <= count; i++)); do
    for side in $( ((i % 2)) && echo ours loop || echo loop ours); do
      local program=transfer_bench
      [ "$side" = loop ] && program=lock_step_loop
      measure "$kind $i $side " "$kind $i/$count $side" \
        "$bin/$program" "${option[@]}" "$images"
    done
  done
}

series unpaced "$runs"
if [ "$paced_runs" -gt 0 ]; then
  echo "line $("$bin/line_time" "$images")" >> "$raw"
  series paced "$paced_runs"
fi
for ((i = 1; i <= sim_cost_runs; i++)); do
  measure "" "The simulated instrument alone $i/$sim_cost_runs" "$bin/sim_cost"
done
if [ "$idle_seconds" -gt 0 ]; then
  measure "" "Idle cost over $idle_seconds s" bench/utility_probe.sh idle "$build" "$idle_seconds"
fi
for ((i = 1; i <= window_runs; i++)); do
  measure "window $i " "The real executable under Xvfb $i/$window_runs" \
    bench/utility_probe.sh window "$build" "$images"
done
for ((i = 1; i <= command_runs; i++)); do
  measure "command $i " "The command line $i/$command_runs" \
    bench/utility_probe.sh command-line "$build" "$images"
done

cat <<EOF

Medians of $runs unpaced, $paced_runs paced, $window_runs real-window and $command_runs command-line runs per side
and $sim_cost_runs of sim_cost, [min–max] over the runs;
ratios are taken run by run. Records are S3 frames of 32 data bytes and end markers.
Load average before: $load_before; after: $(cut -d ' ' -f 1-3 /proc/loadavg).
Upgrades that ran while other programs kept the machine busy: $busy_runs.

EOF
awk -f bench/bench_table.awk "$raw"
[ "$failures" -eq 0 ]
