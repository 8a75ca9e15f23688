#!/usr/bin/env bash
# What can be checked for Windows on this machine, which has MinGW-w64 and
# Wine but no Qt built for Windows:
# 1. Builds the Qt-free libraries (image reader, engine, port map, command
#    line words) and their unit tests with MinGW-w64 in build-windows/, and
#    runs the tests under Wine in a private Wine prefix inside it.
# 2. Compiles each given Qt source for Windows, syntax only, with warnings as
#    errors, against the installed Qt headers; nothing of it is linked.
# build-windows/ is kept between runs: a second run rebuilds only what changed.
#
# Usage: scripts/windows-check.sh [QT_SOURCE...]
#   QT_SOURCE: files to compile syntax only; default every .cpp of src/serial
#   and src/app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build-windows
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
compiler=x86_64-w64-mingw32-g++-posix
gtest_sources=/usr/src/googletest

fail() {
  echo "windows-check: $*" >&2
  exit 2
}
command -v "$compiler" >/dev/null || fail "$compiler is missing: run scripts/setup.sh"
[ -f "$gtest_sources/CMakeLists.txt" ] || fail "$gtest_sources is missing: run scripts/setup.sh"
# The package puts its launcher beside its libraries, not on the PATH.
wine=$(command -v wine64 || dpkg -L wine64 2>/dev/null | grep '/lib/.*/wine64$' || true)
[ -x "$wine" ] || fail "wine64 is missing: run scripts/setup.sh"
wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver

start=$SECONDS
echo "== $build: MinGW-w64 build of the Qt-free libraries and their unit tests"
# No build type: no optimisation and no debug information compile quickest,
# and the tests run in seconds all the same.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE= -DKV_QT=OFF -DKV_WERROR=ON -DKV_GTEST_SOURCES="$gtest_sources" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$build" -j"$jobs"

echo "== $build: the unit tests under Wine"
export WINEPREFIX=$root/$build/wine-prefix
export WINEDEBUG=-all
# Without a display, the first start would wait forever on these two.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Ends whatever is left in this prefix, and only there.
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1
fi
ctest --test-dir "$build" --output-on-failure --timeout 300

echo "== windows-check: build and unit tests took $((SECONDS - start)) s"
start=$SECONDS
echo "== Qt layers for Windows: syntax only"
if (($# == 0)); then
  set -- src/serial/*.cpp src/app/*.cpp
fi
qt=$(pkg-config --variable=includedir Qt6Core)
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror)
# As system headers: compiled for MinGW they warn about dllimport.
for module in "" QtCore QtGui QtWidgets QtSerialPort; do flags+=(-isystem "$qt/$module"); done
for dir in src/*/; do flags+=(-I "$dir"); done
failures=$build/syntax-failures
: >"$failures"
check() { "$compiler" "${flags[@]}" "$1" || echo "$1" >>"$failures"; }
running=0
for source in "$@"; do
  check "$source" &
  if ((++running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait
if [ -s "$failures" ]; then
  fail "$(wc -l <"$failures") of $# sources do not compile for Windows: $(sort "$failures" | tr '\n' ' ')"
fi
echo "== windows-check: all $# Qt sources compile for Windows ($((SECONDS - start)) s)"
