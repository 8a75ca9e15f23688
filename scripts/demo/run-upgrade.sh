#!/usr/bin/env bash
# Runs kv7143-upgrade against the simulated instrument on a pseudo-terminal.
# With a display, the user presses Start and watches. Without one, it runs
# the utility under Xvfb, presses Start itself, waits for the end, prints what
# the instrument received, checks it against the image data, checks that the
# utility is still running with no message box open and that it exits with
# status 0 when its window is closed, and saves screenshots of the window.
# Usage: run-upgrade.sh BUILD_DIR WORK_DIR [--headless] [simulator options...]
source "$(dirname "$0")/../loud-errors.sh"
build=$(cd "${1:?usage: run-upgrade.sh BUILD_DIR WORK_DIR [--headless] [sim options]}" && pwd)
work=${2:?usage: run-upgrade.sh BUILD_DIR WORK_DIR [--headless] [sim options]}
shift 2
headless=0
if [ "${1:-}" = "--headless" ] || [ -z "${DISPLAY:-}" ]; then headless=1; fi
if [ "${1:-}" = "--headless" ]; then shift; fi
here=$(cd "$(dirname "$0")" && pwd)

# The window's title ends with the version the program says it is.
version=$("$build/src/app/kv7143-upgrade" --version)
caption="KV/7143 Software Upgrade ${version#kv7143-upgrade }"
# Deadlines: each is far beyond what its wait takes on an idle machine.
window_deadline=60  # s from the start until the window is there
press_deadline=60   # s of pressing Start until the instrument hears the first command
press_every=10      # tenths of a second between two presses
upgrade_deadline=300
close_deadline=30
# After the reset's OK: longer than the utility's 3000 ms response timeout,
# so that a run that did not take that OK has shown its message by then.
settle_time=4

mkdir -p "$work"
work=$(cd "$work" && pwd)
if [ ! -f "$work/Appflash.hex" ] || [ ! -f "$work/Programs.hex" ]; then
  "$here/../../tools/make-sample-images.sh" "$work"
fi
# The utility reads its image files from the directory it runs from.
cp "$build/src/app/kv7143-upgrade" "$work/"
rm -f "$work/received-app.bin" "$work/received-data.bin" "$work/transcript.txt" \
  "$work/idle.png" "$work/upgrade.png"

sim_pid='' xvfb_pid='' app_pid=''
runtime_dir=
cleanup() {
  for pid in "$app_pid" "$sim_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  if [ -n "$runtime_dir" ]; then rm -rf "$runtime_dir"; fi
}
trap cleanup EXIT

fail() {
  echo "run-upgrade: FAILED: $*" >&2
  exit 1
}

coproc SIM { exec "$build/tools/instrument-sim/kv7143-sim" --exit-after-reset --timeout 300 \
  --app-out "$work/received-app.bin" --data-out "$work/received-data.bin" \
  --transcript "$work/transcript.txt" --summary "$@"; }
sim_pid=$SIM_PID
read -r tag pty <&"${SIM[0]}"
[ "$tag" = "PTY" ] || fail "the simulator did not start"
exec {sim_out}<&"${SIM[0]}"
export KV7143_SERIAL_PORTS=$pty
echo "Simulated KV/7143 on $pty (port 1)"

# What the simulator has read from its line so far: it reads nothing else
# once it has started, so this grows exactly when the utility sends.
line_bytes_read() {
  awk '$1 == "rchar:" { print $2; found = 1 } END { if (!found) print 0 }' \
    "/proc/$sim_pid/io" 2>/dev/null || echo 0
}

if [ "$headless" -eq 1 ]; then
  # Xvfb picks a free display itself and names it once it takes clients.
  exec {xvfb_out}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  read -r -t 30 -u "$xvfb_out" display_number || fail "Xvfb did not start within 30 s"
  export DISPLAY=:$display_number QT_QPA_PLATFORM=xcb
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  runtime_dir=$XDG_RUNTIME_DIR
fi

sent_before=$(line_bytes_read)
(cd "$work" && exec ./kv7143-upgrade) &
app_pid=$!

if [ "$headless" -eq 0 ]; then
  echo "Press Start in the window; close it when you are done."
  wait "$app_pid" || true
  app_pid=''
  kill "$sim_pid" 2>/dev/null || true
else
  window=$(timeout "$window_deadline" xdotool search --sync --all --pid "$app_pid" \
    --name "$caption" | head -n 1) || true
  [ -n "$window" ] || fail "no window of kv7143-upgrade within $window_deadline s"
  shot() {  # file; import waits without end for a window that has gone
    timeout 20 import -window "$window" "$1" 2>/dev/null || echo "No screenshot $1: no window"
  }

  # A press before the Program page is up is lost: press again until the
  # instrument has heard the first command ("\r\n"). The first press waits
  # a little, so that the screenshot before it mostly shows that page.
  presses=0
  ticks=1
  while (($(line_bytes_read) < sent_before + 2)); do
    kill -0 "$app_pid" 2>/dev/null || fail "kv7143-upgrade ended before it sent anything"
    if ((ticks % press_every == 0)); then
      ((ticks < press_deadline * 10)) ||
        fail "Start pressed $presses times, yet the instrument heard nothing in $press_deadline s"
      shot "$work/idle.png"
      timeout 10 xdotool windowfocus --sync "$window" || true
      xdotool key --clearmodifiers alt+s
      presses=$((presses + 1))
    fi
    sleep 0.1
    ticks=$((ticks + 1))
  done
  echo "Pressed Start (Alt+S, $presses times); upgrading..."
  start=$(date +%s.%N)
  timeout "$upgrade_deadline" tail --pid="$sim_pid" -f /dev/null ||
    fail "the upgrade did not end within $upgrade_deadline s"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" \
    'BEGIN { printf "Upgrade took %.1f s (3 s of it the wait for the loader)\n", e - s }'
  sleep "$settle_time"
  shot "$work/upgrade.png"

  # The utility's state after the run: still running, its window shown and
  # no other (a message box is a window of its own). Then it is closed as a
  # user closes it, and must end with status 0.
  app_running=0 window_shown=0 app_status=
  boxes=() shots=()
  if kill -0 "$app_pid" 2>/dev/null; then
    app_running=1
    for shown in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true); do
      if [ "$shown" = "$window" ]; then
        window_shown=1
      else
        boxes+=("\"$(xdotool getwindowname "$shown")\"")
      fi
    done
    # A box would keep the window from closing; the cleanup ends it then.
    if ((window_shown && ${#boxes[@]} == 0)); then
      "$here/close-window.py" "$window"
      if timeout "$close_deadline" tail --pid="$app_pid" -f /dev/null; then
        app_status=0
        wait "$app_pid" || app_status=$?
        app_pid=''
      else
        app_status=none
      fi
    fi
  else
    app_status=0
    wait "$app_pid" || app_status=$?
    app_pid=''
  fi
fi
wait "$sim_pid" 2>/dev/null || true
sim_pid=''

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
echo "Memory of the instrument against the image data:"
if [ -f "$work/app.bin" ]; then
  "$here/../../tools/check-sample-memory.sh" "$work" "$work/received-app.bin" "$work/received-data.bin" ||
    verdict=1
else
  echo "  nothing to compare (image files of your own)"
  verdict=1
fi
if [ "$headless" -eq 1 ]; then
  echo
  echo "The utility after the upgrade:"
  if ((!app_running)); then
    echo "  running ${settle_time} s after the reset: NO, it had ended with status $app_status"
    verdict=1
  else
    echo "  running ${settle_time} s after the reset: yes"
    if ((window_shown)); then
      echo "  its window shown: yes"
    else
      echo "  its window shown: NO"
      verdict=1
    fi
    if ((${#boxes[@]})); then
      echo "  message boxes open: ${#boxes[@]}, titled ${boxes[*]}"
      verdict=1
    else
      echo "  message boxes open: none"
    fi
    if [ "$app_status" = none ]; then
      echo "  ended once its window was closed: NO, not within $close_deadline s"
      verdict=1
    elif [ "$app_status" = 0 ]; then
      echo "  exit status once its window was closed: 0"
    elif [ -n "$app_status" ]; then
      echo "  exit status once its window was closed: $app_status, not 0"
      verdict=1
    fi
  fi
  for shot in idle upgrade; do
    if [ -f "$work/$shot.png" ]; then shots+=("$work/$shot.png"); fi
  done
  echo
  echo "Screenshots (before Start, after the upgrade): ${shots[*]:-none}"
fi
exit "$verdict"
