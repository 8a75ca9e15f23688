#!/usr/bin/env bash
# Several instruments in one kv7143-upgrade --run: each a simulated instrument
# (kv7143-sim, a process of its own) paced as a 115200 baud line, one --port
# each. For each count, one run:
#   many COUNT WALL_S RATIO CPU_MS CPU_US_PER_RECORD
# WALL_S is the whole command, RATIO that against one instrument, CPU the
# utility's processor time (user and system) and that per record sent.
#
#   many_instruments.sh BUILD_DIR [COUNT...]     (default: 1 2 4 8)
set -euo pipefail
source "$(dirname "$0")/../scripts/loud-errors.sh"
build=$(cd "${1:?usage: many_instruments.sh BUILD_DIR [COUNT...]}" && pwd)
shift
counts=("${@:-1}")
[ $# -gt 0 ] || counts=(1 2 4 8)
sim=$build/tools/instrument-sim/kv7143-sim
utility=$build/src/app/kv7143-upgrade
images=$build/sample-images
# Records of one upgrade of the sample images: application and chemistry data.
records=$("$utility" --check --images "$images" --json |
  grep -o '"records": [0-9]*' | awk '{ sum += $2 } END { print sum }')

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

one=""
for count in "${counts[@]}"; do
  ports=()
  for ((i = 0; i < count; i++)); do
    "$sim" --baud 115200 --exit-after-reset --timeout 300 >"$work/sim$i" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < count; i++)); do
    for _ in $(seq 100); do
      grep -q '^PTY ' "$work/sim$i" && break
      sleep 0.05
    done
    ports+=(-p "$(awk '/^PTY / { print $2; exit }' "$work/sim$i")")
  done
  TIMEFORMAT='%R %U %S'
  { time "$utility" --run "${ports[@]}" --images "$images" --quiet >"$work/out" 2>&1; } 2>"$work/time" ||
    { cat "$work/out" >&2; echo "many_instruments.sh: the run of $count failed" >&2; exit 1; }
  read -r wall user system <"$work/time"
  [ -n "$one" ] || one=$wall
  awk -v n="$count" -v w="$wall" -v o="$one" -v u="$user" -v s="$system" -v r="$records" \
    'BEGIN { printf "many %d %.2f %.3f %.0f %.1f\n", n, w, w / o, (u + s) * 1000, (u + s) * 1e6 / (n * r) }'
  wait
  pids=()
done
