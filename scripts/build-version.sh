#!/usr/bin/env bash
# Prints the version a configured build in BUILD was made with: project()'s
# in CMakeLists.txt, as the build wrote it into the header that the program's
# code, its Windows resource and its --version take it from
# (src/app/session/product_version.h.in). For what cannot run the program
# itself (a Windows build, a package being configured); the others ask its
# --version.
# Usage: scripts/build-version.sh BUILD
source "$(dirname "$0")/loud-errors.sh"
build=${1:?usage: build-version.sh BUILD}
header=$build/src/app/session/product_version.h
version=$(sed -n 's/^#define KV_PRODUCT_VERSION "\(.*\)"$/\1/p' "$header" 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "build-version: $build is not a configured build (no version in $header)" >&2
  exit 1
fi
echo "$version"
