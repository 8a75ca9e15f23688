#!/usr/bin/env bash
# The Windows builds under Wine: inside a private mount namespace in which
# every /dev/ttyS* is /dev/null, in one new prefix for the whole run, COM1
# leading to the simulated instrument's pseudo-terminal and COM2 to COM8
# hidden (scripts/windows/wine.sh).
#
#   unit     the Qt-free unit tests of build-windows/ (scripts/windows/check.sh)
#   program  the folder a user unzips (build-windows-qt/, build-app.sh), run
#            as a user runs it: the command line, and the window under Xvfb,
#            against the simulator of the Linux build (build/)
#
# Usage: scripts/windows/wine-tests.sh SUITE...
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/loud-errors.sh"
cd "$root"
source scripts/windows/wine.sh
wine_find
wine_enter_namespace "$@"

(($# > 0)) || wine_fail "usage: $0 unit|program..."
work=$root/build-windows/wine
mkdir -p "$work"
xvfb_pid=
cleanup() {
  wine_end
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# One display for every Wine process of the run: Wine's desktop process takes
# the display its first program finds, and windows opened later use it.
# Xvfb picks a free display itself and names it once it takes clients.
exec {xvfb_fd}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r -t 30 -u "$xvfb_fd" display_number || wine_fail "Xvfb did not start within 30 s"
export DISPLAY=:$display_number
unset WAYLAND_DISPLAY

start=$SECONDS
wine_make_prefix "$work/prefix" "$work/com1"
echo "== wine: new prefix $work/prefix in $((SECONDS - start)) s; COM1 is ours, COM2 to COM8 hidden"

for suite in "$@"; do
  case "$suite" in
    unit)
      start=$SECONDS
      echo "== wine: the unit tests of build-windows/"
      [ -f build-windows/CTestTestfile.cmake ] ||
        wine_fail "build-windows/ has no tests: run scripts/windows/check.sh --build-only"
      ctest --test-dir build-windows --output-on-failure --timeout 300
      echo "== wine: unit tests took $((SECONDS - start)) s"
      ;;
    program)
      start=$SECONDS
      source scripts/windows/program-cases.sh
      run_program_cases
      echo "== wine: the program's cases took $((SECONDS - start)) s"
      ;;
    *) wine_fail "unknown suite '$suite' (unit, program)" ;;
  esac
done
