#!/usr/bin/env bash
# Makes the Debian packages and tries them as Debian users would:
#   bash scripts/debian/test-packages.sh [BUILD_DIR]        (default: build-deb)
# 1. build-packages.sh: `dpkg-buildpackage -us -uc -b` in a clean copy of the
#    tree, and the source package;
# 2. the version check: a changelog that names another version than
#    CMakeLists.txt's project() stops dpkg-buildpackage, saying why;
# 3. lintian on the source package and on the binary packages' .changes (no
#    error, no warning, but the overrides in debian/), desktop-file-validate
#    on the desktop entry, appstreamcli validate and validate-tree on the
#    AppStream metadata, as packaged;
# 4. in a brand-new Debian 12 root (debian12-root.sh; needs root, through
#    sudo otherwise, and the Debian mirror): apt-get install of both
#    packages, then as a user in group dialout --version, --check and a whole
#    --run against the simulator with the image files in the package's
#    directory, the window from its desktop entry under Xvfb, the manual
#    pages, the completion; then their removal (installed-checks.sh).
source "$(dirname "$0")/../loud-errors.sh"
cd "$(dirname "$0")/../.."
build=${1:-build-deb}
started=$(date +%s)
fail() {
  echo "test-packages: FAILED: $*" >&2
  exit 1
}

bash scripts/debian/build-packages.sh "$build"
build=$(cd "$build" && pwd)
bash scripts/install-missing.sh lintian desktop-file-utils appstream binutils
packages=$build/packages
debs=("$packages"/kv7143-upgrade_*.deb "$packages"/kv7143-sim_*.deb)
test_dir=$build/package-test
rm -rf "$test_dir"
mkdir -p "$test_dir/contents"
dpkg-deb -x "${debs[0]}" "$test_dir/contents"

echo "== a changelog naming another version than CMakeLists.txt stops the build"
source_dir=("$build"/source/kv7143-upgrade-*)
other=$test_dir/other-version
cp -a "${source_dir[0]}" "$other"
(cd "$other" && debian/rules clean >/dev/null 2>&1 &&
  sed -i '1s/(\([0-9.]*\)-/(\1.99-/' debian/changelog)
status=0
(cd "$other" && dpkg-buildpackage -us -uc -b) >"$test_dir/other-version.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "dpkg-buildpackage built packages whose changelog names $(cd "$other" && dpkg-parsechangelog -SVersion)"
grep -F "debian/changelog names version" "$test_dir/other-version.log" | sed 's/^/  /'
grep -q -F "debian/changelog names version" "$test_dir/other-version.log" ||
  { tail -n 20 "$test_dir/other-version.log" >&2; fail "dpkg-buildpackage failed, but not for the version"; }
rm -rf "$other"

echo "== lintian: the source package, and the .changes of the binary packages"
lintian_status=0
lintian --fail-on error,warning --display-info "$packages"/*.dsc "$packages"/*.changes \
  > "$test_dir/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$test_dir/lintian.log" | sed 's/^/  /' || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings"
echo "  no error, no warning"
echo "== desktop-file-validate"
desktop-file-validate "$test_dir"/contents/usr/share/applications/*.desktop
echo "  passed"
echo "== appstreamcli validate; validate-tree (the metadata with the desktop entry and icons)"
appstreamcli validate --no-net "$test_dir"/contents/usr/share/metainfo/*.metainfo.xml |
  sed 's/^/  /'
appstreamcli validate-tree --no-net "$test_dir/contents" | sed 's/^/  /'

inputs=$test_dir/inputs
mkdir -p "$inputs"
cp "${debs[@]}" scripts/debian/installed-checks.sh tools/check-sample-memory.sh "$inputs/"
bash tools/make-sample-images.sh "$inputs/samples" > /dev/null
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
"${sudo[@]}" env KV_CACHE_DIR="${KV_CACHE_DIR:-$HOME/.cache/kv7143-upgrade}" \
  KV_KEEP_ROOT="${KV_KEEP_ROOT:-0}" \
  bash scripts/debian/debian12-root.sh "$inputs" 'bash installed-checks.sh'
echo "== the packages passed, in $(($(date +%s) - started)) s"
