#!/usr/bin/env bash
# Builds Qt 6.4.2 for 64-bit Windows with Debian's MinGW-w64 (posix threads),
# once per machine: the parts of qtbase the program uses (Core, Gui, Widgets,
# the windows platform plugin, the Windows styles) and Qt Serial Port, as
# shared libraries. Debian's own Qt 6.4.2 serves as the host tools (moc, rcc,
# uic), so the versions must match.
#
# Sources, checked against the sha256 values below; nothing else is fetched:
# - qtbase: Debian's source package qt6-base, exactly $debian_version, through
#   a private deb-src list (the machine's apt configuration is left alone);
#   or the three files put by hand into $KV_QT_SOURCES (default
#   <cache>/sources).
# - Qt Serial Port: third_party/qtserialport-everywhere-src-6.4.2.tar.xz in
#   this repository, checked against third_party/SHA256SUMS.
#
# The result goes to <cache>/qt-6.4.2-mingw-<key>, where <cache> is
# $KV_CACHE_DIR, else $XDG_CACHE_HOME/kv7143-upgrade, else
# ~/.cache/kv7143-upgrade, and <key> is a hash of the versions, sources,
# options and compiler. It is built and installed beside it and renamed into
# place only when complete: an interrupted build is never taken for a built
# Qt, and the next run resumes it. A second run finds it and exits at once.
#
# Usage: scripts/windows/build-qt.sh
# Prints the prefix on stdout, and nothing else; progress goes to stderr.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/loud-errors.sh"

qt_version=6.4.2
debian_version=6.4.2+dfsg-10
declare -A debian_sha256=(
  [qt6-base_6.4.2+dfsg-10.dsc]=1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970
  [qt6-base_6.4.2+dfsg.orig.tar.xz]=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
  [qt6-base_6.4.2+dfsg-10.debian.tar.xz]=d1a2621b1acb1606db7274ccdb96654564cea04af836c5b86da94e150714d16c
)
third_party=$root/third_party
serialport_tarball=qtserialport-everywhere-src-6.4.2.tar.xz
serialport_sha256=$(awk -v file="$serialport_tarball" '$2 == file { print $1 }' "$third_party/SHA256SUMS" 2>/dev/null || true)

cache=${KV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kv7143-upgrade}
sources=${KV_QT_SOURCES:-$cache/sources}
jobs=${KV_JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
compiler=x86_64-w64-mingw32-g++-posix
host_cmake_dir=/usr/lib/x86_64-linux-gnu/cmake

# What the program does not use is left out: it costs build time on every new
# machine. -O1 compiles about twice as fast as Qt's usual -O2 and gives smaller
# libraries; a window with a few controls does not feel the difference.
qtbase_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON
  "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_qmake=OFF -DFEATURE_androiddeployqt=OFF
  # Modules
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF
  # Graphics: no OpenGL (this also turns off 6.4.2's dynamic GL, which does
  # not compile without it), no Vulkan, no Direct2D plugin, and with it the
  # DirectWrite font database, which Qt only uses when asked to: GDI's is its
  # default. Windows' own font engines instead of FreeType. Debian's sources
  # lack the wintab headers.
  -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_freetype=OFF -DFEATURE_tabletevent=OFF
  -DFEATURE_icu=OFF -DFEATURE_zstd=OFF
  # Image formats, documents and classes the program does not use
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_movie=OFF
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF -DFEATURE_systemtrayicon=OFF -DFEATURE_undocommand=OFF
  # Widgets the program does not use (it has a combo box, labels, a button,
  # a progress bar, a stacked widget and message boxes; the Windows style
  # needs the input dialog)
  -DFEATURE_style_stylesheet=OFF -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_dockwidget=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF
  -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_filedialog=OFF
  -DFEATURE_wizard=OFF -DFEATURE_errormessage=OFF
  -DFEATURE_progressdialog=OFF -DFEATURE_columnview=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF
  -DFEATURE_splashscreen=OFF -DFEATURE_syntaxhighlighter=OFF -DFEATURE_textbrowser=OFF
  -DFEATURE_tablewidget=OFF -DFEATURE_treewidget=OFF -DFEATURE_datawidgetmapper=OFF
  -DFEATURE_fscompleter=OFF -DFEATURE_toolbox=OFF -DFEATURE_commandlinkbutton=OFF
)

say() { echo "build-qt: $*" >&2; }
refuse() {
  say "cannot build Qt for Windows: $*"
  exit 2
}

(($# == 0)) || refuse "no arguments expected (usage: $0)"
[ -n "$serialport_sha256" ] ||
  refuse "$third_party/SHA256SUMS names no $serialport_tarball: the checkout is incomplete"

# The key: whatever changes the result.
compiler_version=$("$compiler" -dumpfullversion 2>/dev/null || echo missing)
key=$(
  {
    echo "$qt_version $debian_version $serialport_sha256 $compiler_version"
    printf '%s\n' "${debian_sha256[@]}" "${qtbase_options[@]}"
    cat "$toolchain"
  } | sha256sum | cut -c1-12
)
prefix=$cache/qt-$qt_version-mingw-$key

if [ -f "$prefix/bin/qt-cmake" ]; then
  say "Qt $qt_version for Windows already built, cached in $prefix"
  echo "$prefix"
  exit 0
fi

# What the build needs, with where to get it.
command -v "$compiler" >/dev/null ||
  refuse "$compiler is missing: install g++-mingw-w64-x86-64-posix (scripts/setup.sh does)"
for tool in cmake ninja dpkg-source xz; do
  command -v "$tool" >/dev/null ||
    refuse "$tool is missing: install cmake, ninja-build, dpkg-dev and xz-utils (scripts/setup.sh does)"
done
host_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$host_cmake_dir/Qt6/Qt6ConfigVersionImpl.cmake" 2>/dev/null || true)
[ "$host_version" = "$qt_version" ] ||
  refuse "the host tools must be Qt $qt_version (found '${host_version:-none}' in $host_cmake_dir): install Debian 12's qt6-base-dev and qt6-base-dev-tools (scripts/setup.sh does)"
[ -x /usr/lib/qt6/libexec/moc ] || refuse "Qt's host tools are missing: install qt6-base-dev-tools"
[ -f "$third_party/$serialport_tarball" ] ||
  refuse "$third_party/$serialport_tarball is missing: the checkout is incomplete (it is part of the repository)"

# Runs a build step with its whole output in LOG; on stderr only every 50th
# of ninja's steps, so that a log keeps its shape and a CI job sees life.
# On failure, the errors and where the log is.
logged() {  # log, what, command...
  local log=$1 what=$2 status=0
  shift 2
  "$@" >"$log" 2>&1 &
  local pid=$!
  tail --pid="$pid" -n +1 -f "$log" 2>/dev/null |
    awk '/^\[[0-9]+\/[0-9]+\]/ { split(substr($1, 2), n, "/"); if (n[1] % 50 == 0) { print "build-qt: " $1; fflush() } }' >&2
  wait "$pid" || status=$?
  if ((status != 0)); then
    grep -E 'error|FAILED' "$log" | head -n 20 >&2 || true
    refuse "$what failed: see $log"
  fi
}

check_sha256() {  # file, expected
  local actual
  actual=$(sha256sum "$1" | cut -d' ' -f1)
  [ "$actual" = "$2" ] || refuse "$1 has sha256 $actual, expected $2: remove it and run again, or get the right file"
}

# Debian's source package, from the suite the machine already uses.
fetch_qtbase_sources() {
  local missing=false file
  for file in "${!debian_sha256[@]}"; do [ -f "$sources/$file" ] || missing=true; done
  "$missing" || return 0
  mkdir -p "$sources"
  local uri
  uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null |
    awk '$2 == "bookworm" { print $1; exit }')
  uri=${uri:-http://deb.debian.org/debian/}
  local apt_dir
  apt_dir=$(mktemp -d "$cache/apt.XXXXXX")
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: bookworm"
    echo "Components: main"
    [ ! -f /usr/share/keyrings/debian-archive-keyring.gpg ] ||
      echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
  } >"$apt_dir/sources.list.d/deb-src.sources"
  local apt=(apt-get -q -o Dir::Etc::SourceList=/dev/null
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=true)
  # The private directories are not readable by apt's download user.
  if [ "$(id -u)" -eq 0 ]; then apt+=(-o APT::Sandbox::User=root); fi
  say "fetching Debian's source package qt6-base $debian_version (46 MB) from $uri"
  if ! "${apt[@]}" update >&2 ||
    ! (cd "$sources" && "${apt[@]}" source --download-only "qt6-base=$debian_version" >&2); then
    rm -rf "$apt_dir"
    refuse "Debian's source package qt6-base $debian_version could not be fetched from $uri (deb-src, suite bookworm). Without network access, put ${!debian_sha256[*]} into $sources (or name another directory with KV_QT_SOURCES) and run again"
  fi
  rm -rf "$apt_dir"
}

started=$SECONDS
say "building Qt $qt_version for Windows into $prefix"
say "this takes about 12 minutes on two cores, once per machine"
mkdir -p "$cache"
# A build directory per key: an interrupted build resumes here next time.
build=$cache/build-qt-$qt_version-mingw-$key
staging=$cache/.staging-qt-$qt_version-mingw-$key
mkdir -p "$build"

fetch_qtbase_sources
for file in "${!debian_sha256[@]}"; do check_sha256 "$sources/$file" "${debian_sha256[$file]}"; done
check_sha256 "$third_party/$serialport_tarball" "$serialport_sha256"

if [ ! -f "$build/qtbase-src/.unpacked" ]; then
  rm -rf "$build/qtbase-src"
  # Also checks the files against the .dsc's checksums and applies Debian's
  # patches (among them security fixes).
  dpkg-source -x "$sources/qt6-base_$debian_version.dsc" "$build/qtbase-src" >&2
  touch "$build/qtbase-src/.unpacked"
fi
if [ ! -f "$build/qtserialport-src/.unpacked" ]; then
  rm -rf "$build/qtserialport-src"
  mkdir -p "$build/qtserialport-src"
  tar -xJf "$third_party/$serialport_tarball" -C "$build/qtserialport-src" --strip-components=1
  touch "$build/qtserialport-src/.unpacked"
fi

# The toolchain file travels inside the prefix, so that the prefix can be
# moved and the checkout with it.
cp "$toolchain" "$build/mingw-w64-x86_64.cmake"
rm -rf "$staging"
cmake -G Ninja -S "$build/qtbase-src" -B "$build/qtbase" \
  -DCMAKE_TOOLCHAIN_FILE="$build/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
  -DCMAKE_INSTALL_PREFIX="$staging" "${qtbase_options[@]}" >"$build/qtbase-configure.log" 2>&1 ||
  refuse "qtbase's configure failed: see $build/qtbase-configure.log"
say "qtbase configured ($((SECONDS - started)) s); compiling, the whole output in $build/qtbase-build.log"
logged "$build/qtbase-build.log" "qtbase's build" cmake --build "$build/qtbase" --parallel "$jobs"
cmake --install "$build/qtbase" >/dev/null
cp "$build/mingw-w64-x86_64.cmake" "$staging/lib/cmake/Qt6/mingw-w64-x86_64.cmake"
sed -i "s|\"$build/mingw-w64-x86_64.cmake\"|\"\${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake\"|" \
  "$staging/lib/cmake/Qt6/qt.toolchain.cmake"
grep -q 'CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake' "$staging/lib/cmake/Qt6/qt.toolchain.cmake" ||
  refuse "could not point $staging/lib/cmake/Qt6/qt.toolchain.cmake at its toolchain file"

say "qtbase done ($((SECONDS - started)) s); Qt Serial Port"
rm -rf "$build/qtserialport"
mkdir -p "$build/qtserialport"
(cd "$build/qtserialport" && "$staging/bin/qt-configure-module" "$build/qtserialport-src") \
  >"$build/qtserialport-configure.log" 2>&1 ||
  refuse "Qt Serial Port's configure failed: see $build/qtserialport-configure.log"
logged "$build/qtserialport-build.log" "Qt Serial Port's build" \
  cmake --build "$build/qtserialport" --parallel "$jobs"
cmake --install "$build/qtserialport" >/dev/null

elapsed=$((SECONDS - started))
{
  echo "Qt $qt_version for Windows (MinGW-w64 $compiler_version), built by $0"
  echo "qtbase from Debian's qt6-base $debian_version; $serialport_tarball"
  echo "built in $elapsed s on $(date -u +%Y-%m-%dT%H:%MZ) with $jobs jobs"
  echo "qtbase options:"
  printf '  %s\n' "${qtbase_options[@]}"
} >"$staging/BUILD-INFO.txt"
mv "$staging" "$prefix"
rm -rf "$build"
say "Qt $qt_version for Windows built in $((elapsed / 60)) min $((elapsed % 60)) s: $prefix"
echo "$prefix"
