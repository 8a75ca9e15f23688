#!/usr/bin/env bash
# The Windows Installer package (MSI) of the folder make-folder.sh made in
# BUILD, built with msitools' wixl from packaging/windows/kv7143-upgrade.wxs:
# installed per user without an administrator into
# %LOCALAPPDATA%\Programs\KV7143 Software Upgrade, with a Start-menu folder,
# an entry in the installed programs, and upgrades in place. Signed when a
# certificate is given (scripts/windows/sign.sh).
#
# Usage: scripts/windows/build-msi.sh BUILD [--images DIR] [--version VERSION] [--output FILE]
#   --images DIR       a kit: Appflash.hex and Programs.hex from DIR go into
#                      the package, beside the program
#   --version VERSION  the package's version, MAJOR.MINOR[.BUILD] (default: the
#                      program's, from BUILD); a package replaces an installed
#                      one of a lower version, so a rebuild of the same program
#                      that must replace the last one needs a higher BUILD
#   --output FILE      default BUILD/kv7143-upgrade-VERSION.msi, with
#                      --images BUILD/kv7143-upgrade-VERSION-kit.msi
source "$(dirname "$0")/../loud-errors.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
usage="usage: build-msi.sh BUILD [--images DIR] [--version VERSION] [--output FILE]"
fail() {
  echo "build-msi: $*" >&2
  exit 1
}

(($# >= 1)) || fail "$usage"
build=$1
shift
images='' version='' output=''
while (($# > 0)); do
  case "$1" in
    --images | --version | --output)
      (($# >= 2)) || fail "$1 needs a value ($usage)"
      declare "${1#--}=$2"
      shift 2
      ;;
    *) fail "unknown argument '$1' ($usage)" ;;
  esac
done

command -v wixl >/dev/null || fail "wixl is missing: install wixl (scripts/setup.sh does)"
program_version=$("$root/scripts/build-version.sh" "$build") ||
  fail "$build is not a configured Windows build"
folder=$build/kv7143-upgrade-$program_version-windows
[ -f "$folder/kv7143-upgrade.exe" ] || fail "$folder has no kv7143-upgrade.exe: run scripts/windows/make-folder.sh first"

version=${version:-$program_version}
# Windows Installer compares MAJOR.MINOR.BUILD, at most 255.255.65535.
# The package replaces what is installed below NextVersion (see the .wxs).
[[ $version =~ ^([0-9]+)\.([0-9]+)(\.([0-9]+))?$ ]] &&
  ((BASH_REMATCH[1] <= 255 && BASH_REMATCH[2] <= 255 && ${BASH_REMATCH[4]:-0} < 65535)) ||
  fail "the version '$version' is not MAJOR.MINOR[.BUILD] with MAJOR and MINOR at most 255, BUILD below 65535"
next_version=$((10#${BASH_REMATCH[1]})).$((10#${BASH_REMATCH[2]})).$((10#${BASH_REMATCH[4]:-0} + 1))
kind=program
if [ -n "$images" ]; then kind=kit; fi
if [ -z "$output" ]; then
  output=$build/kv7143-upgrade-$version.msi
  if [ "$kind" = kit ]; then output=$build/kv7143-upgrade-$version-kit.msi; fi
fi

# What goes into the package: the folder, and the image files of a kit.
work=$build/msi/$(basename "$output" .msi)
rm -rf "$work"
mkdir -p "$work/files"
cp -a "$folder/." "$work/files/"
if [ "$kind" = kit ]; then
  for file in Appflash.hex Programs.hex; do
    [ -f "$images/$file" ] || fail "$images/$file is missing: a kit holds both image files"
    cp "$images/$file" "$work/files/"
  done
  # The Linux build of the program, when there is one, reads them as a run would.
  linux_program=$root/build/src/app/kv7143-upgrade
  if [ -x "$linux_program" ]; then
    "$linux_program" --check --images "$work/files" >"$work/check.txt" 2>&1 || {
      cat "$work/check.txt" >&2
      fail "the image files in $images would not program completely (kv7143-upgrade --check)"
    }
    echo "== build-msi: the kit's image files program completely (kv7143-upgrade --check)"
  else
    echo "== build-msi: the kit's image files were not checked: no Linux build in build/" \
      "(check them with kv7143-upgrade --check --images $images)"
  fi
fi

# wixl runs in $work: it finds files by paths relative to where it runs.
python3 "$root/scripts/windows/msi-files.py" "$work/files" "$work"
cp "$root/packaging/windows/kv7143-upgrade.ico" "$work/"
output=$(realpath -m "$output")
(cd "$work" && wixl --arch x64 -D "Version=$version" -D "NextVersion=$next_version" \
  -D "IconFile=kv7143-upgrade.ico" -I . \
  -o "$output" "$root/packaging/windows/kv7143-upgrade.wxs") >"$work/wixl.log" 2>&1 || {
  cat "$work/wixl.log" >&2
  fail "wixl could not build $output"
}
# wixl goes on past what it does not understand, with a warning: a package
# built from a source it read otherwise than written is no package.
if grep -E 'WARNING|CRITICAL|unhandled|unimplemented' "$work/wixl.log" >&2; then
  rm -f "$output"
  fail "wixl did not take packaging/windows/kv7143-upgrade.wxs as written (above)"
fi
"$root/scripts/windows/sign.sh" "$output"
echo "== build-msi: $output ($kind, version $version): $(($(stat -c %s "$output") / 1024)) KiB," \
  "$(find "$work/files" -type f | wc -l) files"
