#!/usr/bin/env bash
# Sets up what is missing, builds, and runs an upgrade of the simulated
# instrument with kv7143-upgrade: on your display if there is one (press
# Start), otherwise headless under Xvfb, reporting what the instrument
# received and saving screenshots. Then the same from the command line: the
# image files checked, and a second simulated instrument upgraded with --run
# and traced. Extra arguments go to the simulator (kv7143-sim --help), e.g.
# --baud 115200 for a real line's pace.
source "$(dirname "$0")/loud-errors.sh"
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target kv7143-upgrade kv7143-sim
scripts/demo/run-upgrade.sh build out/demo "$@"

utility=build/src/app/kv7143-upgrade
echo
echo "== The command line: $utility --check --images out/demo"
"$utility" --check --images out/demo

coproc SIM { exec build/tools/instrument-sim/kv7143-sim --exit-after-reset --timeout 300 "$@"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
read -r tag pty <&"${SIM[0]}"
[ "$tag" = "PTY" ] || { echo "simulator did not start" >&2; exit 1; }
echo
echo "== $utility --run --port 1 --images out/demo --trace out/demo/trace.txt"
echo "   (port 1 is a second simulated KV/7143 on $pty)"
status=0
KV7143_SERIAL_PORTS=$pty "$utility" --run --port 1 --images out/demo --trace out/demo/trace.txt ||
  status=$?
echo "exit status: $status (0: programmed)"
echo
echo "The dialogue as traced (out/demo/trace.txt, $(wc -l < out/demo/trace.txt) lines), its start:"
head -n 24 out/demo/trace.txt | sed 's/^/  /'
exit "$status"
