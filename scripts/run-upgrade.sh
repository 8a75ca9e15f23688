#!/usr/bin/env bash
# Runs kv7143-upgrade against the simulated instrument on a pseudo-terminal.
# With a display, the user presses Start and watches. Without one, it runs
# the utility under Xvfb, presses Start itself, waits for the end, prints what
# the instrument received, checks it against the image data and saves a
# screenshot of the window.
# Usage: run-upgrade.sh BUILD_DIR WORK_DIR [--headless] [simulator options...]
set -euo pipefail
build=$(cd "${1:?usage: run-upgrade.sh BUILD_DIR WORK_DIR [--headless] [sim options]}" && pwd)
work=${2:?usage: run-upgrade.sh BUILD_DIR WORK_DIR [--headless] [sim options]}
shift 2
headless=0
if [ "${1:-}" = "--headless" ] || [ -z "${DISPLAY:-}" ]; then headless=1; fi
if [ "${1:-}" = "--headless" ]; then shift; fi
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ ! -f "$work/Appflash.hex" ] || [ ! -f "$work/Programs.hex" ]; then
  "$here/make-sample-images.sh" "$work"
fi
# The utility reads its image files from the directory it runs from.
cp "$build/src/app/kv7143-upgrade" "$work/"
rm -f "$work/received-app.bin" "$work/received-data.bin"

pids=()
runtime_dir=
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$runtime_dir" ]; then rm -rf "$runtime_dir"; fi
}
trap cleanup EXIT

coproc SIM { exec "$build/tools/instrument-sim/kv7143-sim" --exit-after-reset --timeout 300 \
  --app-out "$work/received-app.bin" --data-out "$work/received-data.bin" \
  --transcript "$work/transcript.txt" --summary "$@"; }
sim_pid=$SIM_PID
pids+=("$sim_pid")
read -r tag pty <&"${SIM[0]}"
[ "$tag" = "PTY" ] || { echo "simulator did not start" >&2; exit 1; }
exec {sim_out}<&"${SIM[0]}"
export KV7143_SERIAL_PORTS=$pty
echo "Simulated KV/7143 on $pty (port 1)"

if [ "$headless" -eq 1 ]; then
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=("$!")
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  runtime_dir=$XDG_RUNTIME_DIR
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

(cd "$work" && exec ./kv7143-upgrade) &
app_pid=$!
pids+=("$app_pid")

if [ "$headless" -eq 0 ]; then
  echo "Press Start in the window; close it when you are done."
  wait "$app_pid" || true
  kill "$sim_pid" 2>/dev/null || true
else
  window=$(timeout 20 xdotool search --sync --name "KV/7143 Software Upgrade" | head -n 1)
  sleep 1.5  # the banner, then port discovery
  import -window "$window" "$work/idle.png"
  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers alt+s
  echo "Pressed Start (Alt+S); upgrading..."
  start=$(date +%s.%N)
  timeout 300 tail --pid="$sim_pid" -f /dev/null
  end=$(date +%s.%N)
  sleep 0.5
  import -window "$window" "$work/upgrade.png"
  kill "$app_pid" 2>/dev/null || true
  awk -v s="$start" -v e="$end" 'BEGIN { printf "Upgrade took %.1f s (3 s of it the wait for the loader)\n", e - s }' 
fi
wait "$sim_pid" 2>/dev/null || true

echo
echo "What the simulated instrument received:"
cat <&"$sim_out" || true
if [ -f "$work/transcript.txt" ]; then
  echo "commands, in order (seconds since it started):"
  grep -a ' command ' "$work/transcript.txt" | sed 's/^/  /' || true
  echo "full transcript: $work/transcript.txt"
fi
echo

verdict=0
check() {  # what, expected file, received file, offset in received
  if cmp -s -n "$(stat -c %s "$2")" -i "0:$4" "$2" "$3"; then
    echo "  $1: equal to the image data"
  else
    echo "  $1: DIFFERENT from the image data"
    verdict=1
  fi
}
echo "Memory of the instrument against the image data:"
if [ -f "$work/app.bin" ] && [ -f "$work/received-app.bin" ]; then
  check "application" "$work/app.bin" "$work/received-app.bin" 0
  check "chemistry block 1" "$work/data-0.bin" "$work/received-data.bin" 0
  check "chemistry block 2" "$work/data-1.bin" "$work/received-data.bin" $((0x1000))
  check "chemistry block 3" "$work/data-2.bin" "$work/received-data.bin" $((0x80000))
else
  echo "  nothing to compare (no memory written, or image files of your own)"
  verdict=1
fi
if [ "$headless" -eq 1 ]; then
  echo
  echo "Screenshots: $work/idle.png (idle) and $work/upgrade.png (after the upgrade)"
fi
exit "$verdict"
