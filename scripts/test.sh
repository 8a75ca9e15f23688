#!/usr/bin/env bash
# Sets up what is missing, then builds and runs every test twice: in the
# normal build with warnings as errors, and in the AddressSanitizer and
# UndefinedBehaviorSanitizer build. Then one whole upgrade under valgrind's
# memcheck, and each fuzz target for KV_FUZZ_SECONDS (default 60) in a clang
# sanitizer build; the Windows build checks; the Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/loud-errors.sh
scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/test/lsan.supp

run_build() {  # build directory, cmake options...
  local dir=$1
  shift
  echo "== $dir: configure, build, test"
  cmake -S . -B "$dir" -DKV_WERROR=ON "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure --timeout 300
}

run_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON
echo "== memcheck: one whole upgrade"
scripts/test/memcheck.sh build
echo "== fuzzing"
scripts/test/fuzz.sh "${KV_FUZZ_SECONDS:-60}"
echo "== Windows: Qt for Windows (once per machine), the program, its folder and installer, signed, under Wine"
scripts/windows/test.sh
echo "== Debian packages: dpkg-buildpackage, lintian, then installed, used and removed in a brand-new Debian 12"
scripts/debian/test-packages.sh
echo "== all tests passed"
