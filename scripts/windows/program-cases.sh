# The folder a user unzips, run under Wine as a user runs it, against the
# simulated instrument; sourced by wine-tests.sh, inside its namespace and
# prefix. Each case starts a simulator of its own; every wait has a deadline.

# Stops every case, saying why, with what the case's helpers left behind.
program_cases_fail() {
  echo "program cases: $*" >&2
  if [ -n "${case_dir:-}" ] && [ -f "$case_dir/trace.txt" ]; then
    echo "program cases: the end of the window's trace ($case_dir/trace.txt):" >&2
    text_of "$case_dir/trace.txt" | tail -n 15 | sed 's/^/    /' >&2
  fi
  if [ -n "${sim_pid:-}" ]; then kill -TERM "$sim_pid" 2>/dev/null || true; fi
  exit 1
}

# The version the Windows build was made with: --version must say it, and
# the caption end with it.
program_version=$("$root/scripts/build-version.sh" "$root/build-windows-qt") ||
  program_cases_fail "build-windows-qt/ is not built: run scripts/windows/build-app.sh"
caption="KV/7143 Software Upgrade $program_version"
idle_status="Instrument Serial Port Settings: 115200 baud, 8 bits, no parity."
sim_exe=$root/build/tools/instrument-sim/kv7143-sim
cases=$work/cases
failures=0

# --- Checks and waits -----------------------------------------------------------

pass() { echo "  ok    $*"; }
flunk() {
  echo "  FAIL  $*"
  failures=$((failures + 1))
}
# expect DESCRIPTION COMMAND...: the command must succeed.
expect() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else flunk "$what"; fi
}
# wait_until SECONDS COMMAND...: polls every tenth of a second; false when the
# deadline passes first.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
contains() { grep -qsF -- "$2" "$1"; }
# The Windows program writes CR LF; its output without the CRs.
text_of() { tr -d '\r' <"$1"; }

# A Unix path as the program under Wine names it (drive Z: is the root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# --- The simulated instrument ------------------------------------------------------

sim_pid='' sim_out='' case_dir=''
# start_sim CASE [simulator options]: a simulator of its own for the case,
# and COM1 leading to it.
start_sim() {
  case_dir=$cases/$1
  shift
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  coproc SIM { exec "$sim_exe" --timeout 120 --transcript "$case_dir/transcript.txt" \
    --app-out "$case_dir/app.bin" --data-out "$case_dir/data.bin" --summary "$@"; }
  sim_pid=$SIM_PID
  local tag pty
  read -r tag pty <&"${SIM[0]}" || true
  [ "$tag" = PTY ] || program_cases_fail "the simulator did not start"
  exec {sim_out}<&"${SIM[0]}"
  sim_pty=$pty
  wine_point_com1 "$pty"
}
sim_ended() { ! kill -0 "$sim_pid" 2>/dev/null; }
# Ends the simulator (at once when it has ended by itself) and keeps its
# summary in CASE/summary.txt.
stop_sim() {
  if ! sim_ended; then kill -TERM "$sim_pid" 2>/dev/null || true; fi
  wait "$sim_pid" 2>/dev/null || true
  cat <&"$sim_out" >"$case_dir/summary.txt" || true
  exec {sim_out}<&-
  sim_pid=''
}
summary_says() { contains "$case_dir/summary.txt" "$1"; }

# The instrument's memory against the data the sample images were made from.
memory_is_the_images() {
  local images=$1
  cmp -s -n "$(stat -c %s "$images/app.bin")" "$images/app.bin" "$case_dir/app.bin" &&
    cmp -s -n "$(stat -c %s "$images/data-0.bin")" "$images/data-0.bin" "$case_dir/data.bin" &&
    cmp -s -n "$(stat -c %s "$images/data-1.bin")" -i "0:$((0x1000))" \
      "$images/data-1.bin" "$case_dir/data.bin" &&
    cmp -s -n "$(stat -c %s "$images/data-2.bin")" -i "0:$((0x80000))" \
      "$images/data-2.bin" "$case_dir/data.bin"
}

# --- The program -----------------------------------------------------------------

# run_program NAME ARGUMENTS...: the command line to its end (two minutes at
# most); NAME.out, NAME.err and $status in the case's directory.
run_program() {
  local name=$case_dir/$1
  shift
  status=0
  timeout 120 "$wine" "$exe" "$@" >"$name.out" 2>"$name.err" || status=$?
}

# --- The window under Xvfb ---------------------------------------------------------

window_pid='' window=''
# start_window ARGUMENTS...: the program's window, found by its caption.
start_window() {
  # In a shell of its own, whose notice of a kill (the end of the session
  # kills the program) is no output of the tests.
  ("$wine" "$exe" "$@" >"$case_dir/window.out" 2>&1; exit $?) 2>/dev/null &
  window_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1) || true
  [ -n "$window" ] || program_cases_fail "no window titled '$caption' within 60 s"
}
# The window and its message boxes (which carry its caption), in the order
# X stacks them.
caption_windows() { xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null || true; }
boxes_open() { caption_windows | grep -vx "$window" | wc -l; }
has_boxes() { (($(boxes_open) >= $1)); }
# Closes the top message box as its close button does.
close_box() {
  local box
  box=$(caption_windows | grep -vx "$window" | tail -n 1)
  [ -n "$box" ] && "$root/scripts/demo/close-window.py" "$box"
}
# Presses the Start/Cancel button as a user does, with the mouse.
press_button() { xdotool mousemove --window "$window" 170 116 click 1; }
traced() { contains "$case_dir/trace.txt" "$1"; }
traced_count() { grep -cF -- "$1" "$case_dir/trace.txt" || true; }
# True once the COUNT-th Start is followed in the trace by bytes sent: that
# Start has flushed the port (opening its device afresh where it must) and
# handed its first bytes on.
sent_after_start() {
  text_of "$case_dir/trace.txt" | awk -v count="$1" '
    /^ *[0-9.]+ event +Start$/ { starts++ }
    starts >= count && /^ *[0-9.]+ sent / { sent = 1 }
    END { exit !sent }'
}
window_idle_after() {  # the idle status traced after the COUNT-th Start
  (($(traced_count "event     Start") >= $1)) &&
    [ "$(text_of "$case_dir/trace.txt" | grep -E '^ *[0-9.]+ (status|event) ' |
      grep -v -E '^ *[0-9.]+ event +run ended: ' | tail -n 1 |
      sed -E 's/^ *[0-9.]+ (status|event) +//')" = "$idle_status" ]
}
# Closes the window as its close box does; its exit code in $status.
close_window() {
  "$root/scripts/demo/close-window.py" "$window"
  status=none
  if timeout 30 tail --pid="$window_pid" -f /dev/null; then
    status=0
    wait "$window_pid" || status=$?
  fi
  window_pid=''
}

# --- The cases -----------------------------------------------------------------------

case_command_line() {
  echo "-- the command line"
  start_sim command-line
  run_program version --version
  expect "--version: exit code 0, 'kv7143-upgrade $program_version'" \
    test "$status-$(text_of "$case_dir/version.out")" = "0-kv7143-upgrade $program_version"

  run_program ports --list-ports
  text_of "$case_dir/ports.out" >"$case_dir/ports.txt"
  # Without opening a port, Windows can tell only whether it is there.
  expect "--list-ports: exit code 0, COM1 present" \
    test "$status-$(grep -cE '^1 +\\\\\.\\COM1 +present ' "$case_dir/ports.txt")" = 0-1
  expect "--list-ports: COM2 to COM8 listed" \
    test "$(grep -cE '^[2-8] +\\\\\.\\COM[2-8] ' "$case_dir/ports.txt")" = 7
  expect "--list-ports: each reason ends in one full stop" \
    test "$(grep -c '\.\.$' "$case_dir/ports.txt")" = 0
  stop_sim
  expect "--list-ports sent nothing to the instrument" summary_says "commands: 0"

  run_program check-sound --check --images "$(windows_path "$images")"
  expect "--check on sound images: exit code 0, both program completely" \
    test "$status-$(grep -c ': programs completely' "$case_dir/check-sound.out")" = 0-2

  # The path the program prints in UTF-8, as it is on disk.
  run_program check-damaged --check --images "$(windows_path "$damaged")"
  text_of "$case_dir/check-damaged.out" >"$case_dir/check-damaged.txt"
  expect "--check on a damaged image: exit code 6, the line and why" \
    test "$status-$(grep -c '^  Line 5: its checksum does not match\.$' "$case_dir/check-damaged.txt")" = 6-1
  expect "--check names the file by its path, non-ASCII letters whole" \
    contains "$case_dir/check-damaged.txt" "$(windows_path "$damaged")\\Programs.hex: stops a run"
}

case_whole_run() {
  echo "-- a whole --run --port 1"
  start_sim run --exit-after-reset
  run_program run --run --port 1 --images "$(windows_path "$images")" \
    --trace "$(windows_path "$case_dir/trace.txt")"
  wait_until 30 sim_ended || true
  stop_sim
  expect "exit code 0" test "$status" = 0
  expect "the instrument's memory equals the images" memory_is_the_images "$images"
  expect "the instrument saw no violation" summary_says "violations: 0"
  expect "the trace ends in 'Programming successful!'" traced "status    Programming successful!"
}

# The image files replaced and written over while the application is being
# sent: the run sends the copies it took at its Start, whatever happens to the
# files, and its trace names the bytes it sent.
case_files_replaced_during_run() {
  echo "-- a --run whose image files are replaced while it sends them"
  start_sim replaced --exit-after-reset --baud 115200
  local copy=$case_dir/images other=$case_dir/other
  mkdir -p "$copy"
  cp "$images/Appflash.hex" "$images/Programs.hex" "$copy/"
  "$root/tools/make-sample-images.sh" "$other" 4096 >/dev/null
  local app_digest data_digest
  app_digest=$(sha256sum <"$copy/Appflash.hex" | cut -d' ' -f1)
  data_digest=$(sha256sum <"$copy/Programs.hex" | cut -d' ' -f1)
  status=0
  (timeout 120 "$wine" "$exe" --run --port 1 --images "$(windows_path "$copy")" \
    --trace "$(windows_path "$case_dir/trace.txt")" >"$case_dir/run.out" 2>"$case_dir/run.err") &
  local run_pid=$!
  expect "the 32nd application record goes out" wait_until 60 traced "sent      frame 32 at"
  mv "$other/Appflash.hex" "$copy/Appflash.hex"
  cat "$other/Programs.hex" >"$copy/Programs.hex"
  wait "$run_pid" || status=$?
  wait_until 30 sim_ended || true
  stop_sim
  expect "exit code 0" test "$status" = 0
  expect "the instrument's memory equals the images as they were at the Start" \
    memory_is_the_images "$images"
  expect "the trace names the bytes sent: the files' digests at the Start" \
    eval 'traced "Appflash.hex: $(stat -c %s "$images/Appflash.hex") bytes, sha256 $app_digest" &&
      traced "Programs.hex: $(stat -c %s "$images/Programs.hex") bytes, sha256 $data_digest"'
}

case_silent_instrument() {
  echo "-- a silent instrument"
  start_sim silent --silent-at cmd:1
  local began=$SECONDS
  run_program run --run --port 1 --images "$(windows_path "$images")"
  local took=$((SECONDS - began))
  stop_sim
  expect "exit code 5" test "$status" = 5
  expect "after the 3 s wait (took $took s)" test "$took" -ge 3
  expect "'No connection to instrument.' on stderr" \
    contains "$case_dir/run.err" "error: No connection to instrument."
}

case_refused_image() {
  echo "-- an image that must be refused"
  start_sim refused
  run_program run --run --port 1 --images "$(windows_path "$damaged")"
  stop_sim
  expect "exit code 6" test "$status" = 6
  expect "the message names the line" contains "$case_dir/run.err" "Line 5: its checksum does not match."
  expect "nothing erased" test "$(grep -cE '^(application|data): erases 0,' "$case_dir/summary.txt")" = 2
}

case_window_upgrade() {
  echo "-- the window: Start upgrades the instrument"
  start_sim window --exit-after-reset
  start_window --images "$(windows_path "$images")" --trace "$(windows_path "$case_dir/trace.txt")"
  expect "the window is titled '$caption'" test -n "$window"
  expect "its client area is 342x137" \
    test "$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')" = 342x137
  # The only port there is, listed and opened: the idle status comes once
  # the port is open.
  expect "port 1 listed and opened" wait_until 60 traced "status    $idle_status"
  press_button
  expect "Start reaches the instrument on COM1" wait_until 30 traced "event     Start"
  expect "'Programming successful!'" wait_until 60 traced "status    Programming successful!"
  wait_until 30 sim_ended || true
  stop_sim
  expect "the instrument's memory equals the images" memory_is_the_images "$images"
  expect "no message box" test "$(boxes_open)" = 0
  close_window
  expect "closed, it ends with exit code 0" test "$status" = 0
}

# --- A switched-off instrument: the line held -------------------------------------

# hold-line.py on the case's line, driven through a FIFO; each command waits
# for its answer, and the cases stop, saying why, when it does not come.
hold_pid='' hold_in='' hold_answers=0
start_line_holder() {
  # Started after the window, so that the window holds none of its pipes.
  mkfifo "$case_dir/hold.fifo"
  python3 "$root/scripts/windows/hold-line.py" "$sim_pty" <"$case_dir/hold.fifo" \
    >"$case_dir/hold.log" 2>&1 &
  hold_pid=$!
  exec {hold_in}>"$case_dir/hold.fifo"
  hold_answers=0
  wait_until 10 contains "$case_dir/hold.log" ready ||
    program_cases_fail "hold-line.py did not start: $(cat "$case_dir/hold.log")"
}
holder_answers() { grep -E '^(ok|error: )' "$case_dir/hold.log" || true; }
# line hold|release
line() {
  # In a subshell: a helper that has gone would end this script with SIGPIPE.
  (echo "$1" >&"$hold_in") 2>/dev/null ||
    program_cases_fail "hold-line.py has ended before '$1': $(cat "$case_dir/hold.log")"
  hold_answers=$((hold_answers + 1))
  wait_until 10 test "$(holder_answers | wc -l)" -ge "$hold_answers" ||
    program_cases_fail "hold-line.py did not answer '$1' within 10 s: $(cat "$case_dir/hold.log")"
  local said
  said=$(holder_answers | sed -n "${hold_answers}p")
  [ "$said" = ok ] || program_cases_fail "hold-line.py could not $1 the line: $said"
}
# Ends the helper; its exit status in $status.
stop_line_holder() {
  exec {hold_in}>&-
  wait_until 10 eval '! kill -0 "$hold_pid" 2>/dev/null' || kill "$hold_pid" 2>/dev/null || true
  status=0
  wait "$hold_pid" 2>/dev/null || status=$?
  hold_pid=''
}

# A switched-off instrument holds the line through the handshake: the write
# of the wake-up stays pending. Cancel, then Start, each flush it; Qt's
# Windows backend never completes a write a flush aborted, so without care
# the port stays mute from then on. Each step waits for what the program
# shows of the one before (the trace, the boxes), never for a time: on a busy
# machine any of them may take seconds.
case_flush_while_pending() {
  echo "-- the window: a flush while output is pending, a second Start after no connection"
  start_sim flush --exit-after-reset
  start_window --images "$(windows_path "$images")" --trace "$(windows_path "$case_dir/trace.txt")"
  wait_until 60 traced "status    $idle_status" || program_cases_fail "the window did not get idle"
  start_line_holder
  line hold

  press_button  # Start: the wake-up is written and stays pending
  expect "Start sends the wake-up into the held line" wait_until 30 sent_after_start 1
  press_button  # Cancel: flushes it
  expect "Cancel while the wake-up is pending" wait_until 30 traced "event     Cancel"
  press_button  # Start again, the instrument still off
  expect "a second Start sends its wake-up" wait_until 30 sent_after_start 2
  expect "a Start with the line held ends in no connection" \
    wait_until 30 traced "warning   No connection to instrument."
  expect "its message box is open" wait_until 30 has_boxes 1
  close_box
  expect "the window is idle again" wait_until 30 window_idle_after 2
  # The second Start's wake-up is still pending: this Start's flush must
  # open the device afresh before it sends its own.
  press_button
  expect "a third Start sends its wake-up" wait_until 30 sent_after_start 3
  expect "nothing came back while the line was held" test "$(traced_count ' received ')" = 0
  line release
  expect "once the line is let go, the port sends: 'Programming successful!'" \
    wait_until 60 traced "status    Programming successful!"
  wait_until 30 sim_ended || true
  stop_sim
  stop_line_holder
  expect "hold-line.py ended cleanly" test "$status" = 0
  ((status == 0)) || sed 's/^/    /' "$case_dir/hold.log"
  expect "the instrument's memory equals the images" memory_is_the_images "$images"
  expect "no message box left" test "$(boxes_open)" = 0
  close_window
  expect "closed, it ends with exit code 0" test "$status" = 0
}

# The window in process, from a copy of the folder with the test program
# beside the executable: its port list, and every text of a whole upgrade
# drawn whole in its control (tests/wine/window_texts_test.cpp).
case_window_texts() {
  echo "-- the window: its port list, its texts whole during a whole upgrade"
  start_sim window-texts --exit-after-reset
  local app=$case_dir/app
  cp -r "$(dirname "$exe")" "$app"
  cp "$root/build-windows-qt/tests/wine/window_texts_test.exe" "$app/"
  status=0
  KV_IMAGES=$(windows_path "$images") timeout 120 "$wine" "$app/window_texts_test.exe" \
    >"$case_dir/test.out" 2>&1 || status=$?
  wait_until 30 sim_ended || true
  stop_sim
  expect "port 1 listed, every text whole (window_texts_test: $(text_of "$case_dir/test.out" |
    grep -cE '^\[  (PASSED|FAILED)  \]') result line)" test "$status" = 0
  ((status == 0)) || text_of "$case_dir/test.out" | grep -E 'Failure|Expected|Which is|ink|message' | head -20
  expect "the instrument's memory equals the images" memory_is_the_images "$images"
}

# Qt's Windows backend announces bytes that arrive while a message box is
# open from inside the box's own loop: the reply is handled there, in the
# state the box was opened in, as on every platform.
case_reply_during_box() {
  echo "-- the window: a reply arriving while a message box is open"
  # The id line comes in two writes 1.5 s apart: the first is no KV/7143's
  # and opens a box; the second arrives while that box is open. The run has
  # ended with the first: the second is not taken, and opens no other box.
  start_sim box --id-line 'XX/0000 V2.14\r\nYY/0000 V2.14\r\n' --fragment-size 15 \
    --fragment-gap-us 1500000
  start_window --images "$(windows_path "$images")" --trace "$(windows_path "$case_dir/trace.txt")"
  wait_until 60 traced "status    $idle_status" || program_cases_fail "the window did not get idle"
  press_button
  expect "the first line opens a box" wait_until 30 has_boxes 1
  # A second box would open within a moment of the second write; watch for
  # twice the gap between the writes.
  local watched=0
  while ((watched < 30)) && ! has_boxes 2; do
    sleep 0.1
    watched=$((watched + 1))
  done
  expect "the second, arriving meanwhile, opens no box" test "$(boxes_open)" = 1
  expect "one says 'The instrument is not a KV/7143.'" \
    test "$(traced_count "warning   The instrument is not a KV/7143.")" = 1
  close_box
  expect "the box closed, the window is idle" wait_until 10 window_idle_after 1
  expect "nothing more was sent after the id command" \
    test "$(grep -cE '^ *[0-9.]+ sent ' "$case_dir/trace.txt")" = 2
  stop_sim
  close_window
  expect "closed, it ends with exit code 0" test "$status" = 0
}

# A file dropped on the executable, or a shortcut with arguments: started
# with no console to borrow (start.exe hands it none) and no redirection, it
# says what is wrong in a message box, titled with its name.
case_stray_argument() {
  echo "-- a stray argument, no console: a message box"
  case_dir=$cases/stray
  mkdir -p "$case_dir"
  "$wine" start /unix "$exe" "$(windows_path "$images/Appflash.hex")" </dev/null >/dev/null 2>&1
  local box
  box=$(timeout 30 xdotool search --sync --onlyvisible --name '^kv7143-upgrade$' | head -n 1) || true
  expect "a box titled 'kv7143-upgrade' opens" test -n "$box"
  if [ -n "$box" ]; then
    "$root/scripts/demo/close-window.py" "$box"
    expect "closing it ends the program" \
      wait_until 30 eval '! xdotool search --onlyvisible --name "^kv7143-upgrade\$" >/dev/null 2>&1'
  fi
}

# Logging off or shutting down during a run: the window refuses the end of
# the session (wineboot --end-session asks every window, as Windows does),
# the run goes on to its end; once idle, it lets the session end. Last: the
# session's end takes the prefix's programs with it.
case_session_end() {
  echo "-- the end of the session during a run, and after it"
  start_sim session-end --exit-after-reset --app-erase-unit-ms 1500
  start_window --images "$(windows_path "$images")" --trace "$(windows_path "$case_dir/trace.txt")"
  wait_until 60 traced "status    $idle_status" || program_cases_fail "the window did not get idle"
  press_button
  wait_until 30 traced "status    Erasing instrument software..." ||
    program_cases_fail "the run did not reach the erase"
  status=0
  "$wine" wineboot --end-session >/dev/null 2>&1 || status=$?
  expect "during the erase, the window refuses the end of the session" test "$status" != 0
  expect "the run goes on: 'Programming successful!'" \
    wait_until 60 traced "status    Programming successful!"
  wait_until 30 sim_ended || true
  stop_sim
  expect "the instrument's memory equals the images" memory_is_the_images "$images"
  status=0
  "$wine" wineboot --end-session >/dev/null 2>&1 || status=$?
  expect "idle, it lets the session end" test "$status" = 0
  wait_until 30 eval '! kill -0 "$window_pid" 2>/dev/null' || true
  wait "$window_pid" 2>/dev/null || true
  window_pid=''
}

run_program_cases() {
  [ -x "$sim_exe" ] ||
    program_cases_fail "the simulator $sim_exe is missing: build it (cmake --build build --target kv7143-sim)"
  local folders=("$root"/build-windows-qt/kv7143-upgrade-*-windows)
  [ -f "${folders[0]}/kv7143-upgrade.exe" ] ||
    program_cases_fail "no folder in build-windows-qt/: run scripts/windows/build-app.sh"
  exe=${folders[0]}/kv7143-upgrade.exe
  rm -rf "$cases"
  mkdir -p "$cases"
  images=$cases/images
  "$root/tools/make-sample-images.sh" "$images" >/dev/null
  # A damaged copy, in a directory whose name is no ASCII.
  damaged=$cases/Prüfung
  mkdir -p "$damaged"
  cp "$images/Appflash.hex" "$damaged/"
  awk 'NR == 5 { $0 = substr($0, 1, 20) (substr($0, 21, 1) == "0" ? "1" : "0") substr($0, 22) } { print }' \
    "$images/Programs.hex" >"$damaged/Programs.hex"

  # KV_WINE_CASES: some of them only, by name, e.g. "window_upgrade reply_during_box".
  local name
  for name in ${KV_WINE_CASES:-command_line whole_run files_replaced_during_run \
    silent_instrument refused_image window_upgrade window_texts flush_while_pending reply_during_box stray_argument \
    session_end}; do
    "case_$name"
  done
  ((failures == 0)) || program_cases_fail "$failures checks failed"
}
