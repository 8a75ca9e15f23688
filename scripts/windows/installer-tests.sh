#!/usr/bin/env bash
# The installer under Wine, as an IT department deploys it and a user uses it,
# in a new prefix of its own inside the private mount namespace of
# scripts/windows/wine.sh (COM1 leading to the simulated instrument, COM2 to
# COM8 hidden), under Xvfb:
# 1. a kit (the MSI with sample image files, build-msi.sh --images) installed
#    silently: its files in the user's program folder, the Start-menu folder,
#    the entry in the installed programs; the installed program's --version,
#    a whole --run --port 1 on the kit's image files, its window started from
#    the Start-menu shortcut;
# 2. the bare program of the same version (build-app.sh's MSI) over it: it
#    replaces the kit; then a later build (the same folder as version
#    VERSION.1) over that: one entry, the new version; the user puts image
#    files beside the program;
# 3. the older kit refused over it;
# 4. the uninstallation: nothing left but the user's image files.
# Needs build-windows-qt/ (build-app.sh) and the Linux build's simulator.
#
# Usage: scripts/windows/installer-tests.sh
source "$(dirname "$0")/../loud-errors.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/windows/wine.sh
wine_find
wine_enter_namespace "$@"

work=$root/build-windows/wine-installer
# The checks, the simulator and the window of the program's cases.
source scripts/windows/program-cases.sh
cases=$work/cases
product="KV/7143 Software Upgrade"
folder_name="KV7143 Software Upgrade"

xvfb_pid=
cleanup() {
  wine_end
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

[ -x "$sim_exe" ] || program_cases_fail "the simulator $sim_exe is missing: build it (cmake --build build --target kv7143-sim)"
rm -rf "$work"
mkdir -p "$cases"

# --- The packages: a kit of this version (program_version, as program-cases.sh
# read it), the bare program one version later.
images=$work/images
tools/make-sample-images.sh "$images" >/dev/null
kit=$work/kv7143-upgrade-$program_version-kit.msi
later_version=$program_version.1
later=$work/kv7143-upgrade-$later_version.msi
scripts/windows/build-msi.sh build-windows-qt --images "$images" --output "$kit"
scripts/windows/build-msi.sh build-windows-qt --version "$later_version" --output "$later"
kit_files=build-windows-qt/msi/$(basename "$kit" .msi)/files
later_files=build-windows-qt/msi/$(basename "$later" .msi)/files
# The bare program as build-app.sh made it.
bare=build-windows-qt/kv7143-upgrade-$program_version.msi
bare_files=build-windows-qt/msi/kv7143-upgrade-$program_version/files
[ -f "$bare" ] || program_cases_fail "$bare is missing: run scripts/windows/build-app.sh"

wine_start_display

start=$SECONDS
wine_make_prefix "$work/prefix" "$work/com1"
# No menu entries on this machine for what the tests install in the prefix.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
echo "== installer: new prefix $work/prefix in $((SECONDS - start)) s"

users=$WINEPREFIX/drive_c/users/$(id -un)
installed="$users/AppData/Local/Programs/$folder_name"
start_menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$folder_name"
exe=$installed/kv7143-upgrade.exe
# Everything in the prefix but the registry's files and Wine's own logs, to
# compare before and after.
prefix_contents() {
  (cd "$WINEPREFIX" && find . -mindepth 1 ! -name '*.reg' ! -path './drive_c/windows/logs*' | LC_ALL=C sort)
}
prefix_contents >"$work/before.txt"

# msiexec ACTION MSI: Windows Installer, silently, as IT deploys; its exit
# code in $status and its log in $case_dir/NAME.log.
msiexec() {  # name, arguments...
  local name=$1
  shift
  status=0
  timeout 300 "$wine" msiexec "$@" /qn /l*v "$(windows_path "$case_dir/$name.log")" \
    >"$case_dir/$name.out" 2>&1 || status=$?
}
# The products Wine's "installed programs" (Add/Remove Programs) lists as ours.
listed() { "$wine" uninstaller --list 2>/dev/null | tr -d '\r' | grep -F "|||$product" || true; }
# The value NAME of our uninstall entry, under HKCU or HKLM (where Wine
# writes it, even for a per-user package).
entry_value() {  # name
  local code root
  code=$(listed | head -n 1 | cut -d'|' -f1)
  for root in HKCU HKLM; do
    "$wine" reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" /v "$1" \
      2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' ||
      true
  done
}
# The files below a directory, relative to it.
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
same_files() {  # dir, dir: the same names with the same contents
  [ "$(files_in "$1")" = "$(files_in "$2")" ] || return 1
  local file
  while IFS= read -r file; do cmp -s "$1/$file" "$2/$file" || return 1; done < <(files_in "$1")
}

# --- 1. The kit ---------------------------------------------------------------------
mkdir -p "$cases/kit"
case_dir=$cases/kit
echo "-- msiexec /i $(basename "$kit") /qn: a kit, installed silently"
msiexec install /i "$(windows_path "$kit")"
expect "installed: exit code 0" test "$status" = 0
expect "its files in %LOCALAPPDATA%\\Programs\\$folder_name, the image files beside the program" \
  same_files "$kit_files" "$installed"
expect "the Start-menu folder '$folder_name': the program, the image files' folder, README" \
  test "$(cd "$start_menu" 2>/dev/null && ls | tr '\n' '|')" = \
  "KV7143 Software Upgrade.lnk|Put Appflash.hex and Programs.hex here.lnk|README.lnk|"
expect "one entry in the installed programs" test "$(listed | wc -l)" = 1
expect "its version $program_version" test "$(entry_value DisplayVersion)" = "$program_version"

start_sim kit-version
run_program version --version
stop_sim
expect "the installed program: --version says 'kv7143-upgrade $program_version'" \
  test "$status-$(text_of "$case_dir/version.out")" = "0-kv7143-upgrade $program_version"

start_sim kit-run --exit-after-reset
run_program run --run --port 1 --trace "$(windows_path "$case_dir/trace.txt")"
wait_until 30 sim_ended || true
stop_sim
expect "--run --port 1 with the kit's image files: exit code 0" test "$status" = 0
expect "the instrument's memory equals the kit's images" memory_is_the_images "$images"
expect "the trace names the image files in the program's folder" \
  contains "$case_dir/trace.txt" "\\AppData\\Local\\Programs\\$folder_name\\Appflash.hex: "

start_sim kit-window
shortcut="$start_menu/$folder_name.lnk"
# start.exe returns as soon as the shortcut has started the program (it has
# no process to wait for), so the program is found by its window: Wine gives
# each of its windows the process's id (_NET_WM_PID).
"$wine" start /unix "$shortcut" >"$case_dir/window.out" 2>&1 || true
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n 1) || true
expect "the Start-menu shortcut opens the window '$caption'" test -n "$window"
if [ -n "$window" ]; then
  shortcut_pid=$(xdotool getwindowpid "$window" 2>/dev/null) || shortcut_pid=''
  expect "the window's process is the installed program" \
    eval '[ -n "$shortcut_pid" ] && grep -qaF "$folder_name\\kv7143-upgrade.exe" /proc/"$shortcut_pid"/cmdline'
  "$root/scripts/demo/close-window.py" "$window"
  # Windows Installer cannot remove the files of a program still running.
  expect "closed, the program ends" eval '[ -n "$shortcut_pid" ] && timeout 60 tail --pid="$shortcut_pid" -f /dev/null'
fi
stop_sim

# --- 2. The bare program of the same version over it, then a later build ------------
mkdir -p "$cases/same-version"
case_dir=$cases/same-version
echo "-- msiexec /i $(basename "$bare") /qn: the bare program, version $program_version, over the kit"
msiexec install /i "$(windows_path "$bare")"
expect "installed: exit code 0" test "$status" = 0
expect "it replaced the kit: one entry in the installed programs" test "$(listed | wc -l)" = 1
expect "the files are the bare package's; the kit's image files went with the kit" \
  same_files "$bare_files" "$installed"

mkdir -p "$cases/upgrade"
case_dir=$cases/upgrade
echo "-- msiexec /i $(basename "$later") /qn: version $later_version over it"
msiexec install /i "$(windows_path "$later")"
expect "installed: exit code 0" test "$status" = 0
expect "still one entry in the installed programs" test "$(listed | wc -l)" = 1
expect "its version $later_version" test "$(entry_value DisplayVersion)" = "$later_version"
expect "the files are the later package's" same_files "$later_files" "$installed"
# The user puts image files beside the program, as README.txt says.
cp "$images/Appflash.hex" "$images/Programs.hex" "$installed/"
start_sim upgrade-check
run_program check --check
stop_sim
expect "the user's image files beside the program: --check, exit code 0" test "$status" = 0

# --- 3. An older package refused -------------------------------------------------------
mkdir -p "$cases/downgrade"
case_dir=$cases/downgrade
echo "-- msiexec /i $(basename "$kit") /qn over version $later_version"
msiexec install /i "$(windows_path "$kit")"
expect "refused (exit code $status)" test "$status" != 0
# (Wine's log names the condition, not its message.)
expect "the newer version found (WIX_DOWNGRADE_DETECTED)" \
  grep -qa 'WIX_DOWNGRADE_DETECTED = {' "$case_dir/install.log"
expect "version $later_version stays, alone" \
  test "$(listed | wc -l)-$(entry_value DisplayVersion)" = "1-$later_version"

# --- 4. Uninstalled ---------------------------------------------------------------------
mkdir -p "$cases/uninstall"
case_dir=$cases/uninstall
code=$(listed | head -n 1 | cut -d'|' -f1)
echo "-- msiexec /x $code /qn"
msiexec uninstall /x "$code"
expect "uninstalled: exit code 0" test "$status" = 0
expect "no entry in the installed programs" test "$(listed | wc -l)" = 0
expect "left in the program's folder: the user's image files, nothing else" \
  test "$(files_in "$installed" | tr '\n' ' ')" = "Appflash.hex Programs.hex "
expect "no Start-menu folder" test ! -e "$start_menu"
expect "no registry key of ours" \
  eval '! "$wine" reg query "HKCU\\Software\\kv7143-upgrade" >/dev/null 2>&1'
# Nothing else in the prefix that was not there before the first
# installation, but the user's folder with their files.
prefix_contents >"$work/after.txt"
user_folder=./${installed#"$WINEPREFIX"/}
# Windows Installer's own folders stay, as on every Windows that has installed
# a package; empty.
installer_folders=(./drive_c/windows/Installer ./${users#"$WINEPREFIX"/}/AppData/Roaming/Microsoft/Installer)
LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt" |
  grep -v -x -F -e "$(dirname "$user_folder")" -e "$user_folder" -e "$user_folder/Appflash.hex" \
    -e "$user_folder/Programs.hex" "${installer_folders[@]/#/-e}" >"$work/left.txt" || true
for folder in "${installer_folders[@]}"; do
  if [ -n "$(ls -A "$WINEPREFIX/$folder" 2>/dev/null)" ]; then echo "$folder/*" >>"$work/left.txt"; fi
done
expect "nothing else left in the prefix$(test -s "$work/left.txt" && printf ': %s' "$(tr '\n' ' ' <"$work/left.txt")")" \
  test ! -s "$work/left.txt"
# The server writes the registry's files when it ends.
wine_end
"$wineserver" -w >/dev/null 2>&1 || true
grep -l -i -F kv7143 "$WINEPREFIX"/*.reg >"$work/left-registry.txt" || true
expect "no registry value names it$(test -s "$work/left-registry.txt" && grep -h -i -F kv7143 "$WINEPREFIX"/*.reg | head -n 5 | tr '\n' ' ')" \
  test ! -s "$work/left-registry.txt"

((failures == 0)) || program_cases_fail "$failures checks failed"
echo "== installer: every check passed"
