#!/usr/bin/env bash
# Builds the transfer benchmark in Release and runs it: whole upgrades of the
# simulated instrument through the utility's own serial layer, timer and
# engine against a plain loop over the same line, the same upgrade at 115200
# baud against the line's time, and the utility's idle cost and peak memory.
# Prints a Markdown table on stdout (progress on stderr). Installs nothing:
# scripts/setup.sh has put in place what it uses (objcopy, Xvfb, xdotool).
# Takes about ten minutes, most of it the paced upgrades.
# Usage: scripts/bench.sh [transfer_bench options]   (scripts/bench.sh --help)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON >&2
cmake --build "$build" -j2 --target transfer_bench >&2
exec "$build/bench/transfer_bench" "$@"
