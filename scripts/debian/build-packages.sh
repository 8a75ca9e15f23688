#!/usr/bin/env bash
# Makes the Debian packages of the utility and of the simulated instrument:
#   bash scripts/debian/build-packages.sh [BUILD_DIR]       (default: build-deb)
# gives BUILD_DIR/packages/kv7143-upgrade_VERSION_ARCH.deb and
#       BUILD_DIR/packages/kv7143-sim_VERSION_ARCH.deb,
# VERSION being the one packaging/debian/changelog names. Build dependencies
# that are missing (packaging/debian/control) are installed first.
#
# The way Debian's own tools go: a build with dpkg-buildflags' flags
# (hardening included), each package's CMake install component staged in a
# tree of its own, binaries stripped, manual pages and changelog compressed,
# copyright and md5sums added, the dependencies found by dpkg-shlibdeps and
# the control file made by dpkg-gencontrol, then dpkg-deb.
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
debian=$source/packaging/debian
build=${1:-build-deb}
mkdir -p "$build"
build=$(cd "$build" && pwd)
packages=(kv7143-upgrade kv7143-sim)
umask 022

# The Build-Depends field, one package a line, without versions.
build_depends() {
  awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
       on && /^[ \t]/ { print; next }
       { on = 0 }' "$debian/control" |
    tr ',' '\n' | sed -E 's/\(.*\)//; s/^[[:space:]]+//; s/[[:space:]]+$//' | grep -v '^$'
}
# shellcheck disable=SC2046  # one word a package
bash scripts/install-missing.sh $(build_depends)

version=$(dpkg-parsechangelog -l "$debian/changelog" -SVersion)
upstream_version=${version%-*}
# Files dated by the changelog, so that the same tree gives the same packages.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH

# Debian's build flags; CMake takes the preprocessor's with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
echo "== $build: configure and build, version $version"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DKV_PACKAGE=ON -DKV_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS"
cmake --build "$build" -j"$(nproc)" --target kv7143-upgrade kv7143-sim icon_files

built_version=$("$build/src/app/kv7143-upgrade" --version)
if [ "$built_version" != "kv7143-upgrade $upstream_version" ]; then
  echo "build-packages: the program says '$built_version'," \
    "the changelog names version $upstream_version: bring them together" >&2
  exit 1
fi

stage=$build/stage
out=$build/packages
rm -rf "$stage" "$out"
mkdir -p "$stage/debian" "$out"
# dpkg-shlibdeps and dpkg-gencontrol work in a directory holding debian/.
cp "$debian/control" "$debian/changelog" "$stage/debian/"

for package in "${packages[@]}"; do
  root=$stage/$package
  DESTDIR=$root cmake --install "$build" --component "$package"

  elves=()
  while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file")" = $'\x7fELF' ]; then elves+=("$file"); fi
  done < <(find "$root" -type f -perm -u+x -print0)
  for elf in "${elves[@]}"; do
    strip --remove-section=.comment --remove-section=.note "$elf"
  done

  find "$root/usr/share/man" -type f -exec gzip -9n {} +
  doc=$root/usr/share/doc/$package
  install -d "$doc"
  install -m 644 "$debian/copyright" "$doc/copyright"
  gzip -9n < "$debian/changelog" > "$doc/changelog.Debian.gz"
  chmod 644 "$doc/changelog.Debian.gz"
  if [ -f "$debian/$package.lintian-overrides" ]; then
    install -D -m 644 "$debian/$package.lintian-overrides" \
      "$root/usr/share/lintian/overrides/$package"
  fi

  install -d "$root/DEBIAN"
  if [ -f "$debian/$package.postrm" ]; then
    install -m 755 "$debian/$package.postrm" "$root/DEBIAN/postrm"
  fi
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum) > "$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN/md5sums"

  (cd "$stage" &&
    dpkg-shlibdeps -T"debian/$package.substvars" "${elves[@]}" &&
    dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -fdebian/files)
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
done

echo "== packages made:"
for deb in "$out"/*.deb; do
  echo "$deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends Installed-Size | sed 's/^/  /'
done
