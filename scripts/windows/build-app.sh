#!/usr/bin/env bash
# The program for Windows, in build-windows-qt/: kv7143-upgrade.exe linked
# against the Qt for Windows that scripts/windows/build-qt.sh builds (once
# per machine, first when missing), the test programs that run it under Wine,
# and the folder a user unzips with its zip (scripts/windows/make-folder.sh).
# Kept between runs: a second run rebuilds only what changed.
#
# Usage: scripts/windows/build-app.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/test/loud-errors.sh"
cd "$root"
build=build-windows-qt
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

qt=$(scripts/windows/build-qt.sh)
# A build made against another Qt (other options) starts afresh.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qF "Qt6_DIR:PATH=$qt/" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
start=$SECONDS
echo "== $build: kv7143-upgrade.exe against $qt"
"$qt/bin/qt-cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON \
  -DKV_BUILD_TESTS=OFF -DKV_WINE_TESTS=ON -DKV_GTEST_SOURCES=/usr/src/googletest >/dev/null
cmake --build "$build" -j"$jobs"
echo "== build-app: built in $((SECONDS - start)) s"
scripts/windows/make-folder.sh "$build" "$qt"
