#!/usr/bin/env bash
# The folder a Windows user unzips, made from the Windows build in BUILD and
# the Qt for Windows in QT: kv7143-upgrade.exe, the Qt libraries it loads,
# the windows platform plugin, the Windows style, MinGW's runtime libraries
# README.txt and the libraries' licences (licenses/); no image files. Every program and library in it signed when
# a certificate is given (scripts/windows/sign.sh says how), then its zip
# beside it. Then the proof that nothing is missing from it: every DLL that
# the executable and each DLL in the folder import (objdump -p) is in the
# folder or is one of Windows' own (the list below); the script fails
# otherwise.
#
# Usage: scripts/windows/make-folder.sh BUILD QT
# Makes BUILD/kv7143-upgrade-VERSION-windows/ and BUILD/kv7143-upgrade-VERSION-windows.zip.
source "$(dirname "$0")/../loud-errors.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: make-folder.sh BUILD QT}
qt=${2:?usage: make-folder.sh BUILD QT}
compiler=x86_64-w64-mingw32-g++-posix
strip=x86_64-w64-mingw32-strip
objdump=x86_64-w64-mingw32-objdump

fail() {
  echo "make-folder: $*" >&2
  exit 1
}

version=$("$here/../build-version.sh" "$build") || fail "$build is not a configured build"
name=kv7143-upgrade-$version-windows
folder=$build/$name

# DLLs that every Windows 10 and 11 has in System32; the program may import
# these and no others from outside its folder.
windows_own=(
  advapi32 authz comdlg32 d3d11 d3d9 dwmapi dxgi gdi32 imm32 kernel32 mpr msvcrt
  netapi32 ole32 oleaut32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version
  winmm wtsapi32 ws2_32
)

rm -rf "$folder" "$folder.zip"
mkdir -p "$folder/platforms" "$folder/styles"
cp "$build/src/app/kv7143-upgrade.exe" "$build/src/app/README.txt" "$folder/"
for module in Core Gui Widgets SerialPort; do cp "$qt/bin/Qt6$module.dll" "$folder/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
for runtime in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
  path=$("$compiler" -print-file-name="$runtime")
  [ -f "$path" ] || fail "MinGW's $runtime is missing: install g++-mingw-w64-x86-64-posix"
  cp "$path" "$folder/"
done
# The libraries' licences go with them (THIRD-PARTY.txt says which is whose).
mkdir -p "$folder/licenses"
cp "$here/../../packaging/windows/THIRD-PARTY.txt" "$folder/licenses/"
cp "$here/../../third_party/qtserialport-LICENSES/LGPL-3.0-only.txt" \
  "$here/../../third_party/qtserialport-LICENSES/GPL-3.0-only.txt" "$folder/licenses/"
for notice in gcc-mingw-w64-base:mingw-w64-gcc mingw-w64-common:mingw-w64; do
  source=/usr/share/doc/${notice%%:*}/copyright
  [ -f "$source" ] || fail "$source is missing: install g++-mingw-w64-x86-64-posix"
  cp "$source" "$folder/licenses/${notice#*:}-copyright.txt"
done
# Symbols serve no user.
"$strip" --strip-all "$folder/kv7143-upgrade.exe"
find "$folder" -name '*.dll' -exec "$strip" --strip-unneeded {} +
# Signed last: any later change to a file would break its signature.
mapfile -t programs < <(find "$folder" -type f \( -name '*.exe' -o -name '*.dll' \) | sort)
"$here/sign.sh" "${programs[@]}"

# Every import resolved: the folder's own files, case as Windows ignores it.
declare -A present=()
while IFS= read -r file; do
  present[$(basename "${file,,}")]=1
done < <(find "$folder" -maxdepth 1 -type f)
for own in "${windows_own[@]}"; do
  [[ $own == *.* ]] || own=$own.dll
  present[$own]=1
done
missing=0
while IFS= read -r file; do
  while IFS= read -r dll; do
    dll=${dll,,}
    # The API sets are names for parts of Windows itself.
    [[ $dll == api-ms-win-* ]] && continue
    if [ -z "${present[$dll]:-}" ]; then
      echo "make-folder: ${file#"$folder"/} imports $dll, which is neither in the folder nor Windows' own" >&2
      missing=$((missing + 1))
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
done < <(printf '%s\n' "${programs[@]}")
((missing == 0)) || fail "$missing imports cannot be found on a Windows PC"
checked=${#programs[@]}

(cd "$build" && python3 - "$name" <<'PYTHON'
import os, sys, zipfile
name = sys.argv[1]
with zipfile.ZipFile(name + ".zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for directory, _, files in sorted(os.walk(name)):
        for file in sorted(files):
            archive.write(os.path.join(directory, file))
PYTHON
)
echo "== make-folder: $folder: $(du -sk "$folder" | cut -f1) KiB in $(find "$folder" -type f | wc -l) files;" \
  "every import of its $checked programs and libraries is there or Windows' own"
echo "== make-folder: $folder.zip: $(($(stat -c %s "$folder.zip") / 1024)) KiB"
