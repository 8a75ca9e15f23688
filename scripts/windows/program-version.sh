#!/usr/bin/env bash
# Prints the version the program in the Windows build BUILD was made with:
# project()'s in CMakeLists.txt, as the build wrote it into the header its
# code, resource and --version take it from. For the scripts that cannot run
# the program itself; the others ask its --version.
# Usage: scripts/windows/program-version.sh BUILD
source "$(dirname "$0")/../loud-errors.sh"
build=${1:?usage: program-version.sh BUILD}
header=$build/src/app/session/product_version.h
version=$(sed -n 's/^#define KV_PRODUCT_VERSION "\(.*\)"$/\1/p' "$header" 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "program-version: $build is not a configured build (no version in $header)" >&2
  exit 1
fi
echo "$version"
