#!/usr/bin/env bash
# Makes the Debian packages the way Debian's tools do, from a clean copy of
# this tree (the files git tracks or would track, as a fresh checkout holds
# them after a commit), so that nothing of a local build leaks in:
#   bash scripts/debian/build-packages.sh [BUILD_DIR]       (default: build-deb)
# 1. the build dependencies of debian/control that are missing, installed;
# 2. the copy in BUILD_DIR/source/kv7143-upgrade-VERSION/;
# 3. the source package beside it: the upstream tarball made from the copy
#    without debian/, then `dpkg-source -b`;
# 4. in the copy, `dpkg-buildpackage -us -uc -b` (debian/rules: debhelper
#    with CMake);
# then everything made in BUILD_DIR/packages/: kv7143-upgrade_VERSION_ARCH.deb,
# kv7143-sim_VERSION_ARCH.deb, the .changes and .buildinfo files, and the
# source package (.dsc, .orig.tar.xz, .debian.tar.xz).
# With ccache installed, the compiler goes through it and its cache (the copy
# keeps its path, so that a second run finds its objects).
source "$(dirname "$0")/../loud-errors.sh"
cd "$(dirname "$0")/../.."
build=${1:-build-deb}
mkdir -p "$build"
build=$(cd "$build" && pwd)

fail() {
  echo "build-packages: $*" >&2
  exit 1
}
git rev-parse --show-toplevel >/dev/null 2>&1 ||
  fail "$PWD is not a git checkout: run dpkg-buildpackage -us -uc -b in the source tree itself"

# The Build-Depends field, one package a line, without versions.
build_depends() {
  awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
       on && /^[ \t]/ { print; next }
       { on = 0 }' debian/control |
    tr ',' '\n' | sed -E 's/\(.*\)//; s/^[[:space:]]+//; s/[[:space:]]+$//' |
    sed -E 's/^debhelper-compat$/debhelper/' | grep -v '^$'
}
# shellcheck disable=SC2046  # one word a package
bash scripts/install-missing.sh build-essential $(build_depends)

version=$(dpkg-parsechangelog -SVersion)
upstream_version=${version%-*}
source_dir=$build/source/kv7143-upgrade-$upstream_version
out=$build/packages
rm -rf "$build/source" "$out"
mkdir -p "$source_dir" "$out"
echo "== $source_dir: the tree as a clean checkout holds it"
# (A file deleted but not yet committed as such is left out.)
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar --null --files-from=- -cf - | tar -xf - -C "$source_dir"

echo "== the source package: the upstream tarball (the tree without debian/), dpkg-source -b"
tar -C "$build/source" --exclude="kv7143-upgrade-$upstream_version/debian" --sort=name \
  --mtime="@$(dpkg-parsechangelog -STimestamp)" --owner=0 --group=0 --numeric-owner \
  -cJf "$build/source/kv7143-upgrade_$upstream_version.orig.tar.xz" "kv7143-upgrade-$upstream_version"
(cd "$build/source" && dpkg-source -b "kv7143-upgrade-$upstream_version") >"$build/dpkg-source.log" 2>&1 || {
  cat "$build/dpkg-source.log" >&2
  fail "dpkg-source -b failed"
}

echo "== dpkg-buildpackage -us -uc -b, version $version"
if command -v ccache >/dev/null && [ -d /usr/lib/ccache ]; then
  # Named here: debhelper gives the build a HOME of its own, and with it an
  # empty cache.
  CCACHE_DIR=$(ccache -k cache_dir)
  export PATH=/usr/lib/ccache:$PATH CCACHE_BASEDIR=$build CCACHE_DIR
fi
started=$SECONDS
(cd "$source_dir" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$build/dpkg-buildpackage.log" 2>&1 || {
  tail -n 40 "$build/dpkg-buildpackage.log" >&2
  fail "dpkg-buildpackage failed (all of its output in $build/dpkg-buildpackage.log)"
}
echo "  built in $((SECONDS - started)) s (its output in $build/dpkg-buildpackage.log)"

find "$build/source" -maxdepth 1 -type f -exec mv {} "$out/" \;
echo "== made in $out:"
for deb in "$out"/*.deb; do
  echo "${deb##*/}"
  dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size | sed 's/^/  /'
done
(cd "$out" && ls ./*.dsc ./*.tar.* ./*.changes ./*.buildinfo | sed 's|^\./||')
