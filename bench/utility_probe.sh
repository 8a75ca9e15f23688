#!/usr/bin/env bash
# Watches the real kv7143-upgrade from outside, through /proc, against the
# simulated instrument (kv7143-sim, a process of its own) on a
# pseudo-terminal that is its port 1. Prints lines of figures, or fails.
#
#   utility_probe.sh idle BUILD_DIR SECONDS
#     On the offscreen platform, port open, Program page: over SECONDS
#       idle SECONDS CPU_MS TICKS WAKEUPS STARTUP_MS
#     processor time of every thread as the scheduler counts it, the same in
#     clock ticks (utime + stime, the coarse check), context switches, and
#     what reaching idle took.
#
#   utility_probe.sh window BUILD_DIR IMAGE_DIR
#     Under Xvfb, Start pressed with xdotool, an unpaced upgrade:
#       memory IDLE_KIB PEAK_KIB        VmHWM before Start and after the reset
#       ours WALL_US CPU_US APP_US APP_RECORDS CHEM_US CHEM_RECORDS
#     then the plain loop (lock_step_loop) in a process of its own against a
#     fresh instrument, as the utility is here:
#       loop WALL_US CPU_US APP_US APP_RECORDS CHEM_US CHEM_RECORDS
#     The phases are timed by the instrument (its transcript), as
#     transfer_bench's are; a run counts only if its memory equals the images.
#
#   utility_probe.sh command-line BUILD_DIR IMAGE_DIR
#     The same unpaced upgrade by the command line, kv7143-upgrade --run, then
#     the plain loop as above:
#       ours WALL_US CPU_US APP_US APP_RECORDS CHEM_US CHEM_RECORDS
#       loop WALL_US CPU_US APP_US APP_RECORDS CHEM_US CHEM_RECORDS
#
#   KV_PROBE_WRAPPER="valgrind --tool=callgrind ..." runs the utility under
#   that command, e.g. to profile it (bench/profile.sh); the wrapper has to
#   keep the process's id, as valgrind does, for the window to be found.
set -euo pipefail
mode=${1:?usage: utility_probe.sh idle BUILD_DIR SECONDS | window|command-line BUILD_DIR IMAGE_DIR}
build=$(cd "${2:?BUILD_DIR}" && pwd)
sim=$build/tools/instrument-sim/kv7143-sim
utility=$build/src/app/kv7143-upgrade
# The instrument of the unpaced runs (bench_instrument.h), on the command line.
unpaced=(--loader --app-erase-units 1 --app-erase-unit-ms 0 --data-erase-units 1
  --data-erase-unit-ms 0)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "utility_probe: $*" >&2; exit 1; }
read -r -a wrapper <<<"${KV_PROBE_WRAPPER:-}"

# /proc, summed over every thread of process $1.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
ticks() { sed 's/.*) //' /proc/"$1"/stat | awk '{ print $12 + $13 }'; }  # fields 14, 15
vmhwm_kib() { awk '/^VmHWM:/ { print $2 }' /proc/"$1"/status; }
now_us() { echo $(($(date +%s%N) / 1000)); }

# Starts the simulator with options "$@"; sets sim_pid, sim_out and pty.
start_sim() {
  coproc SIM { exec "$sim" --exit-after-reset --timeout 300 "$@"; }
  sim_pid=$SIM_PID
  pids+=("$sim_pid")
  read -r tag pty <&"${SIM[0]}" && [ "$tag" = PTY ] || fail "the simulator did not start"
  exec {sim_out}<&"${SIM[0]}"
}

# Starts the executable $1 in its own directory with environment "${@:2}";
# sets app_pid.
start_utility() {
  (cd "$(dirname "$1")" && exec env "${@:2}" KV7143_SERIAL_PORTS="$pty" "${wrapper[@]}" "$1" \
    </dev/null >/dev/null 2>&1) &
  app_pid=$!
  pids+=("$app_pid")
}

# Waits until the utility holds its port open, then lets its page settle.
wait_until_idle() {
  for _ in $(seq 400); do
    kill -0 "$app_pid" 2>/dev/null || fail "the utility ended before it opened its port"
    for fd in /proc/"$app_pid"/fd/*; do
      if [ "$(readlink "$fd")" = "$pty" ]; then sleep 1; return; fi
    done
    sleep 0.05
  done
  fail "the utility did not open its port"
}

# Waits for the simulator's end (it exits once the reset is answered) and
# checks what it took; $1 names the sender for messages.
conclude_sim() {
  wait "$sim_pid" || fail "$1: the simulator ended with status $?"
  local summary
  summary=$(cat <&"$sim_out")
  grep -q '^reset answered: yes' <<<"$summary" || fail "$1: the upgrade did not reach the reset"
  grep -q '^violations: 0' <<<"$summary" || fail "$1: the instrument saw violations"
  grep -q '^verdicts: "Checksum OK"$' <<<"$summary" || fail "$1: no single Checksum OK"
  local i offsets=(0 0x10000 0x40000 0x80000)
  cmp -s "$images/app.bin" "$work/app.bin" || fail "$1: application memory differs"
  for i in "${!offsets[@]}"; do
    cmp -s -n "$(stat -c %s "$images/data-$i.bin")" -i "0:$((offsets[i]))" \
      "$images/data-$i.bin" "$work/data.bin" || fail "$1: chemistry block $((i + 1)) differs"
  done
}

# The two programming phases from the transcript, as transfer_bench's
# instrument times them: AP to the Checksum OK, DP to the last reply before
# RS. Prints APP_US APP_RECORDS CHEM_US CHEM_RECORDS.
phase_figures() {
  awk -v app="$(grep -c '^S[37]' "$images/Appflash.hex")" \
    -v chem="$(grep -c '^S[37]' "$images/Programs.hex")" '
    $2 == "command" && $3 == "\"AP\"" { ap = $1 }
    ap && !apEnd && $2 == "reply" && $3 == "\"Checksum" { apEnd = $1 }
    $2 == "command" && $3 == "\"DP\"" { dp = $1 }
    dp && $2 == "reply" { lastReply = $1 }
    $2 == "command" && $3 == "\"RS\"" { dpEnd = lastReply }
    END { printf "%.1f %d %.1f %d\n", (apEnd - ap) * 1e6, app, (dpEnd - dp) * 1e6, chem }
  ' "$work/transcript.txt"
}

sim_outputs=(--transcript "$work/transcript.txt" --app-out "$work/app.bin"
  --data-out "$work/data.bin" --summary)

# The plain loop (lock_step_loop) in a process of its own against a fresh
# instrument, as the utility was; prints its "loop" line.
plain_loop() {
  start_sim "${unpaced[@]}" "${sim_outputs[@]}"
  loop=$("$build/bench/lock_step_loop" --device "$pty" "$images") || fail "the plain loop failed"
  conclude_sim "the plain loop"
  echo "loop $loop $(phase_figures)"
}

case $mode in
idle)
  seconds=${3:?SECONDS}
  start_sim
  start_utility "$utility" QT_QPA_PLATFORM=offscreen
  wait_until_idle
  cpu0=$(cpu_ns "$app_pid") switches0=$(switches "$app_pid") ticks0=$(ticks "$app_pid")
  start=$(now_us)
  sleep "$seconds"
  cpu1=$(cpu_ns "$app_pid") switches1=$(switches "$app_pid") ticks1=$(ticks "$app_pid")
  end=$(now_us)
  kill -0 "$app_pid" 2>/dev/null || fail "the utility ended while idle"
  awk -v s=$((end - start)) -v c0="$cpu0" -v c1="$cpu1" -v t=$((ticks1 - ticks0)) \
    -v w=$((switches1 - switches0)) \
    'BEGIN { printf "idle %.3f %.3f %d %d %.1f\n", s / 1e6, (c1 - c0) / 1e6, t, w, c0 / 1e6 }'
  ;;
window)
  images=$(cd "${3:?IMAGE_DIR}" && pwd)
  exec {display_fd}>"$work/display"
  Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  exec {display_fd}>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(head -n 1 "$work/display")

  # The utility reads its image files from its own directory.
  cp "$utility" "$images/"
  start_sim "${unpaced[@]}" "${sim_outputs[@]}"
  start_utility "$images/kv7143-upgrade" QT_QPA_PLATFORM=xcb
  wait_until_idle
  window=$(timeout 5 xdotool search --onlyvisible --pid "$app_pid" | head -n 1)
  [ -n "$window" ] || fail "the utility's window was not found"
  idle_kib=$(vmhwm_kib "$app_pid")
  cpu0=$(cpu_ns "$app_pid")
  start=$(now_us)
  timeout 5 xdotool windowfocus --sync "$window"
  timeout 5 xdotool key --clearmodifiers alt+s
  conclude_sim "the utility"
  end=$(now_us)
  peak_kib=$(vmhwm_kib "$app_pid")
  cpu1=$(cpu_ns "$app_pid")
  # Gone before the plain loop runs, so that it does not share the processors.
  kill "$app_pid" "$xvfb_pid"
  wait "$app_pid" "$xvfb_pid" 2>/dev/null || true
  echo "memory $idle_kib $peak_kib"
  echo "ours $((end - start)) $(((cpu1 - cpu0) / 1000)) $(phase_figures)"
  plain_loop
  ;;
command-line)
  images=$(cd "${3:?IMAGE_DIR}" && pwd)
  start_sim "${unpaced[@]}" "${sim_outputs[@]}"
  start=$(now_us)
  KV7143_SERIAL_PORTS="$pty" "${wrapper[@]}" "$utility" --run --port 1 --quiet --images "$images" \
    </dev/null ||
    fail "kv7143-upgrade --run ended with status $?"
  end=$(now_us)
  conclude_sim "the command line"
  echo "ours $((end - start)) 0 $(phase_figures)"
  plain_loop
  ;;
*) fail "unknown mode $mode" ;;
esac
