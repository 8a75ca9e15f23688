#!/usr/bin/env bash
# The program for Windows, in build-windows-qt/: kv7143-upgrade.exe linked
# against the Qt for Windows that scripts/windows/build-qt.sh builds (once
# per machine, first when missing), the test programs that run it under Wine,
# the folder a user unzips with its zip (scripts/windows/make-folder.sh) and
# the installer, kv7143-upgrade-VERSION.msi (scripts/windows/build-msi.sh);
# programs, libraries and installer signed when KV_SIGN_PKCS12 names a
# certificate (scripts/windows/sign.sh). Kept between runs: a second run
# rebuilds only what changed.
#
# Usage: scripts/windows/build-app.sh
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/loud-errors.sh"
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
rm -f "$build"/*.msi
scripts/windows/build-msi.sh "$build"
