#!/usr/bin/env bash
# Runs one whole upgrade under valgrind's memcheck: the integration test that
# upgrades an instrument at 2.14 with chemistry set 34 through the engine, the
# real serial port and a real timer against the simulated instrument on a
# pseudo-terminal. Fails on any memory error and on any definite leak. What Qt
# and the libraries under it leave behind is suppressed by
# memcheck.supp beside this script, which matches their frames only, never ours.
#
# Usage: scripts/test/memcheck.sh BUILD_DIR
#   BUILD_DIR: a configured build without -DKV_SANITIZE=ON (valgrind and the
#   sanitizers do not mix); the test is built there first if need be.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/loud-errors.sh"
build=${1:?usage: scripts/test/memcheck.sh BUILD_DIR}
test_name=UpgradeOverPty.InstrumentAt214WithChemistrySet34IsUpgradedWhole

fail() {
  echo "memcheck: $*" >&2
  exit 2
}
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build directory"
if grep -q '^KV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  fail "$build is a sanitizer build; valgrind needs a normal one"
fi
command -v valgrind > /dev/null || fail "valgrind is not installed (apt-get install valgrind)"

cmake --build "$build" --target integration_tests -j"$(nproc)"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
output=$(mktemp)
trap 'rm -f "$output"' EXIT
started=$SECONDS
status=0
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --error-exitcode=1 --num-callers=40 \
  --suppressions="$root/scripts/test/memcheck.supp" \
  "$build/tests/integration/integration_tests" --gtest_filter="$test_name" |
  tee "$output" || status=$?
took=$((SECONDS - started))

# A renamed test would leave the filter matching nothing, and nothing to check.
if ! grep -q '^\[  PASSED  \] 1 test\.' "$output"; then
  echo "memcheck: FAILED: the upgrade $test_name did not run and pass (${took} s)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "memcheck: FAILED: memory errors or definite leaks, listed above (${took} s)" >&2
  exit 1
fi
echo "memcheck: clean: one whole upgrade, no memory errors, no definite leaks (${took} s)"
