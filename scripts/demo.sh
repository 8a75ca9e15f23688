#!/usr/bin/env bash
# Sets up what is missing, builds, and runs an upgrade of the simulated
# instrument with kv7143-upgrade: on your display if there is one (press
# Start), otherwise headless under Xvfb, reporting what the instrument
# received and saving screenshots. Extra arguments go to the simulator
# (kv7143-sim --help), e.g. --baud 115200 for a real line's pace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kv7143-upgrade kv7143-sim
scripts/run-upgrade.sh build out/demo "$@"
