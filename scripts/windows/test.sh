#!/usr/bin/env bash
# The Windows stage of the test command:
# 1. the Qt-free libraries and their unit tests, built with MinGW-w64
#    (scripts/windows/check.sh --build-only, build-windows/);
# 2. kv7143-upgrade.exe against the Qt for Windows built here once per
#    machine, the folder a user unzips and its zip, every import of it
#    accounted for (scripts/windows/build-app.sh, build-windows-qt/);
# 3. both under Wine, in one new prefix inside a private mount namespace:
#    the unit tests, then the folder's program against the simulated
#    instrument (scripts/windows/wine-tests.sh unit program).
# Needs the Linux build's simulator (build/, made first by scripts/test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/test/loud-errors.sh"
cd "$root"
start=$SECONDS
scripts/windows/check.sh --build-only
scripts/windows/build-app.sh
scripts/windows/wine-tests.sh unit program
echo "== Windows stage took $((SECONDS - start)) s"
