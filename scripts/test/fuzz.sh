#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, and runs each for SECONDS
# (default 60) starting from a copy of its committed corpus. Fails when a
# target reports anything: a broken invariant, a crash, a leak, undefined
# behaviour, a timeout. Needs clang and libclang-rt-14-dev (scripts/setup.sh).
#
# Usage: scripts/test/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/loud-errors.sh

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
targets=(fuzz_image_phase fuzz_engine_events)
build=build-fuzz
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: run scripts/setup.sh" >&2
    exit 1
  fi
done

echo "== $build: configure, build ${targets[*]}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKV_FUZZ=ON -DKV_SANITIZE=ON -DKV_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d "${TMPDIR:-/tmp}/kv7143-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT

failed=()
for target in "${targets[@]}"; do
  echo "== $target: $seconds s"
  corpus=$work/$target
  artifacts=$work/$target-findings/
  mkdir -p "$corpus" "$artifacts"
  cp tests/fuzz/corpus/"$target"/* "$corpus"/
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" 2>"$work/$target.log"; then
    grep -m 3 -E 'invariant broken|ERROR: ' "$work/$target.log" >&2 || true
    grep -A 3 '^MS: ' "$work/$target.log" >&2 || tail -n 30 "$work/$target.log" >&2
    mkdir -p "$build/findings/$target"
    cp "$artifacts"* "$build/findings/$target/" 2>/dev/null || true
    echo "== $target: FAILED; the input is in $build/findings/$target/" >&2
    failed+=("$target")
  else
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
      "$work/$target.log" || true
  fi
done

if ((${#failed[@]})); then
  echo "== fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing found nothing"
