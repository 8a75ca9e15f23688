#!/usr/bin/env bash
# Makes the Debian packages and tries them as Debian users would:
#   bash scripts/debian/test-packages.sh [BUILD_DIR]        (default: build-deb)
# 1. build-packages.sh;
# 2. lintian (no error, no warning), desktop-file-validate on the desktop
#    entry, appstreamcli validate and validate-tree on the AppStream metadata,
#    as packaged;
# 3. in a brand-new Debian 12 root (debian12-root.sh; needs root, through
#    sudo otherwise, and the Debian mirror): apt-get install of both
#    packages, then as a user in group dialout --version, --check and a whole
#    --run against the simulator with the image files in the package's
#    directory, the window from its desktop entry under Xvfb, the manual
#    pages, the completion; then their removal (installed-checks.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-deb}
started=$(date +%s)

bash scripts/debian/build-packages.sh "$build"
build=$(cd "$build" && pwd)
bash scripts/install-missing.sh lintian desktop-file-utils appstream binutils
debs=("$build"/packages/kv7143-upgrade_*.deb "$build"/packages/kv7143-sim_*.deb)
test_dir=$build/package-test
rm -rf "$test_dir"
mkdir -p "$test_dir/contents"
dpkg-deb -x "${debs[0]}" "$test_dir/contents"

echo "== lintian"
lintian_status=0
lintian --fail-on error,warning --display-info "${debs[@]}" > "$test_dir/lintian.log" 2>&1 ||
  lintian_status=$?
grep -v '^running with root privileges' "$test_dir/lintian.log" | sed 's/^/  /' || true
if [ "$lintian_status" -ne 0 ]; then
  echo "test-packages: FAILED: lintian reports errors or warnings" >&2
  exit 1
fi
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
