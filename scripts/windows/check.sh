#!/usr/bin/env bash
# The Qt-free part of the Windows build: the image reader, the engine, the
# port map and the command line's words, with their unit tests, built with
# MinGW-w64 (each test program linked -static) in build-windows/, then the
# unit tests run under Wine (scripts/windows/wine-tests.sh unit: in a private
# mount namespace, in a prefix of their own). Needs no Qt for Windows.
# build-windows/ is kept between runs: a second run rebuilds only what changed.
#
# Usage: scripts/windows/check.sh [--build-only]
#   --build-only: build, and leave the running to scripts/windows/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/loud-errors.sh"
cd "$root"
build=build-windows
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
compiler=x86_64-w64-mingw32-g++-posix
gtest_sources=/usr/src/googletest

fail() {
  echo "windows-check: $*" >&2
  exit 2
}
case "${1:-}" in
  --build-only | "") ;;
  *) fail "unknown argument '$1' (usage: $0 [--build-only])" ;;
esac
command -v "$compiler" >/dev/null || fail "$compiler is missing: run scripts/setup.sh"
[ -f "$gtest_sources/CMakeLists.txt" ] || fail "$gtest_sources is missing: run scripts/setup.sh"
source scripts/windows/wine.sh
wine_find

start=$SECONDS
echo "== $build: MinGW-w64 build of the Qt-free libraries and their unit tests"
# No build type: no optimisation and no debug information compile quickest,
# and the tests run in seconds all the same. Linked -static: each test runs
# without MinGW's runtime libraries beside it.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE= -DKV_QT=OFF -DKV_WERROR=ON -DKV_GTEST_SOURCES="$gtest_sources" \
  -DCMAKE_EXE_LINKER_FLAGS=-static -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$build" -j"$jobs"
echo "== windows-check: build took $((SECONDS - start)) s"

if [ "${1:-}" != --build-only ]; then
  exec scripts/windows/wine-tests.sh unit
fi
