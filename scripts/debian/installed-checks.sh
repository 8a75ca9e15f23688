#!/usr/bin/env bash
# Run as root inside a brand-new Debian 12 root (debian12-root.sh): installs
# the two packages as an administrator would, uses them as a user in group
# dialout, then removes them. Beside this script: the two .deb files,
# check-sample-memory.sh, and samples/ (image files and the data they were
# made from, make-sample-images.sh).
# (The project's scripts/loud-errors.sh is not here: the same in two lines.)
set -Eeuo pipefail
trap 'status=$?; echo "installed-checks: FAILED: line $LINENO: $BASH_COMMAND (exit status $status)" >&2' ERR
cd "$(dirname "$0")"
here=$PWD
export DEBIAN_FRONTEND=noninteractive
images=/usr/lib/kv7143-upgrade
desktop_entry=/usr/share/applications/kv7143-upgrade.desktop
user=bench
# Deadlines, each far beyond what its wait takes on an idle machine.
start_deadline=30
run_deadline=300
window_deadline=60

step() { echo "== $*"; }
fail() {
  echo "installed-checks: FAILED: $*" >&2
  exit 1
}
show_and_fail() {  # file, what failed
  sed 's/^/  | /' "$1" >&2
  fail "$2"
}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

step "apt-get update"
apt-get update -q > apt-update.log 2>&1 || show_and_fail apt-update.log "apt-get update"
find / -xdev -type d | LC_ALL=C sort > directories-before.txt

step "apt-get install ./kv7143-upgrade_*.deb ./kv7143-sim_*.deb"
apt-get install -y -q ./kv7143-upgrade_*.deb ./kv7143-sim_*.deb > install.log 2>&1 ||
  show_and_fail install.log "apt-get install of the packages"
echo "  $(grep -c '^Setting up' install.log) packages set up, ours included"
dpkg-query -L kv7143-upgrade kv7143-sim | grep -v '^/\.$' | LC_ALL=C sort -u > package-files.txt
version=$(dpkg-query -W -f='${Version}' kv7143-upgrade)

useradd --create-home --groups dialout "$user"
as_user=(setpriv --reuid="$user" --regid="$user" --init-groups
  env -i "HOME=/home/$user" LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin)
[[ " $("${as_user[@]}" id -nG) " == *" dialout "* ]] || fail "$user is not in group dialout"
echo "  user $user, groups: $("${as_user[@]}" id -nG)"

step "kv7143-upgrade --version, as $user"
said=$("${as_user[@]}" kv7143-upgrade --version)
echo "  $said"
[ "$said" = "kv7143-upgrade ${version%-*}" ] || fail "--version says '$said', the package is $version"
# The window's title ends with that version.
caption="KV/7143 Software Upgrade ${version%-*}"

step "The image files put in $images; kv7143-upgrade --check, as $user"
install -m 644 samples/Appflash.hex samples/Programs.hex "$images/"
"${as_user[@]}" kv7143-upgrade --check > check.log 2>&1 || show_and_fail check.log "--check"
sed 's/^/  /' check.log
for file in Appflash.hex Programs.hex; do
  grep -q -x -F "$images/$file: programs completely" check.log ||
    fail "--check did not read $images/$file"
done

# A simulated instrument on a pseudo-terminal, run by the user; its
# "PTY <path>" line is read into $pty, its process id kept in $sim_pid (bash
# unsets SIM_PID once it has seen the coprocess end).
start_simulator() {  # simulator options...
  coproc SIM { exec "${as_user[@]}" kv7143-sim --timeout "$run_deadline" "$@"; }
  sim_pid=$SIM_PID
  pids+=("$sim_pid")
  read -r -t "$start_deadline" tag pty <&"${SIM[0]}" || true
  [ "${tag:-}" = PTY ] || fail "kv7143-sim did not start"
}

step "A whole upgrade: kv7143-upgrade --run against kv7143-sim, as $user"
start_simulator --exit-after-reset --app-out "/home/$user/app.bin" --data-out "/home/$user/data.bin"
run_status=0
"${as_user[@]}" KV7143_SERIAL_PORTS="$pty" kv7143-upgrade --run --port 1 > run.log 2>&1 ||
  run_status=$?
sed 's/^/  /' run.log
[ "$run_status" -eq 0 ] || fail "--run ended with status $run_status"
timeout "$run_deadline" tail --pid="$sim_pid" -f /dev/null || fail "kv7143-sim did not end"
"$here/check-sample-memory.sh" samples "/home/$user/app.bin" "/home/$user/data.bin" ||
  fail "the instrument's memory differs from the image data"

step "What the remaining checks use: Xvfb, xdotool, man-db, bash-completion"
apt-get install -y -q --no-install-recommends xvfb xauth xdotool man-db bash-completion \
  > tools.log 2>&1 || show_and_fail tools.log "apt-get install of the test tools"

step "The window, started by its desktop entry's Exec under Xvfb, as $user"
command=$(sed -n 's/^Exec=//p' "$desktop_entry")
echo "  Exec=$command"
command=${command//%[fFuUick]/}
exec {xvfb_out}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
pids+=("$!")
read -r -t "$start_deadline" -u "$xvfb_out" display_number || fail "Xvfb did not start"
export DISPLAY=:$display_number
runtime=/tmp/runtime-$user
install -d -m 700 -o "$user" -g "$user" "$runtime"
start_simulator
"${as_user[@]}" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$runtime" KV7143_SERIAL_PORTS="$pty" \
  sh -c "exec $command" > window.log 2>&1 &
window_pid=$!
pids+=("$window_pid")
window=$(timeout "$window_deadline" xdotool search --sync --pid "$window_pid" --name "^$caption\$" |
  head -n 1) || true
[ -n "$window" ] || show_and_fail window.log "no window titled \"$caption\" in $window_deadline s"
echo "  window \"$(xdotool getwindowname "$window")\""
xdotool search --class '^kv7143-upgrade$' | grep -q -x "$window" ||
  fail "the window's class is not the desktop entry's StartupWMClass"
echo "  its class: kv7143-upgrade, the desktop entry's StartupWMClass"
program=$(readlink "/proc/$window_pid/exe")
echo "  the program: $program, so its image files are looked for in ${program%/*}"
[ "$program" = "$images/kv7143-upgrade" ] || fail "the menu started $program"
kill -TERM "$window_pid"
window_status=0
wait "$window_pid" || window_status=$?
[ "$window_status" -eq 0 ] || show_and_fail window.log "the window ended with status $window_status"
kill -TERM "$sim_pid" 2>/dev/null || true

# The options each program lists in its --help.
options_of() { "${as_user[@]}" "$1" --help | grep -o -E -- '--[a-z0-9][a-z0-9-]*' | LC_ALL=C sort -u; }

step "The manual pages, as $user"
for program in kv7143-upgrade kv7143-sim; do
  "${as_user[@]}" MANWIDTH=80 man --warnings "$program" > "$program.man" 2> "$program.man-warnings" ||
    show_and_fail "$program.man-warnings" "man $program"
  [ ! -s "$program.man-warnings" ] || show_and_fail "$program.man-warnings" "man $program warns"
  sections=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO")
  if [ "$program" = kv7143-upgrade ]; then sections+=(PORTS ENVIRONMENT FILES); fi
  for section in "${sections[@]}"; do
    grep -q -x "$section" "$program.man" || fail "man $program has no $section"
  done
  missing=$(LC_ALL=C comm -23 <(options_of "$program") \
    <(grep -o -E -- '--[a-z0-9][a-z0-9-]*' "$program.man" | LC_ALL=C sort -u))
  [ -z "$missing" ] || fail "man $program lacks" $missing
  echo "  man $program: $(wc -l < "$program.man") lines, every option of its --help"
done

step "Bash completion, as $user"
# The completions bash offers for the last word of a command line.
completions() {
  "${as_user[@]}" bash -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader "$1"
    function=$(complete -p "$1" | sed -E "s/.* -F ([^ ]+) .*/\1/")
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "$@" | LC_ALL=C sort -u
}
for program in kv7143-upgrade kv7143-sim; do
  offered=$(completions "$program" --)
  [ "$offered" = "$(options_of "$program")" ] ||
    fail "$program -- completes to" $offered "; its --help lists" $(options_of "$program")
  echo "  $program --<Tab>: $(wc -w <<< "$offered") options, those of its --help"
done
[ "$(completions kv7143-upgrade --run --port '' | tr '\n' ' ')" = "/dev/ 1 2 3 4 5 6 7 8 serial: " ] ||
  fail "--port does not complete to the port numbers, /dev/ and serial:"

step "Removal: apt-get purge kv7143-upgrade kv7143-sim"
apt-get purge -y -q kv7143-upgrade kv7143-sim > removal.log 2>&1 ||
  show_and_fail removal.log "apt-get purge"
grep -E 'kv7143|warning' removal.log | sed 's/^/  /'
grep -q -F "kv7143-upgrade: left in $images, which the package did not install: Appflash.hex Programs.hex." \
  removal.log || fail "the removal does not name the image files it leaves"
left=$(ls -A "$images" | tr '\n' ' ')
[ "$left" = "Appflash.hex Programs.hex " ] || fail "left in $images: $left"
# Every file of the packages is gone; a directory may stay where the root
# had it before, or another package owns it.
while IFS= read -r path; do
  [ "$path" = "$images" ] && continue
  if [ -d "$path" ] && ! [ -L "$path" ]; then
    grep -q -x -F "$path" directories-before.txt || dpkg-query -S "$path" > /dev/null 2>&1 ||
      fail "directory left behind: $path"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "file left behind: $path"
  fi
done < package-files.txt
# Nor anything else named after them or naming them: a link, a cache, a menu
# or manual page index that their installation made and their removal forgot
# (dpkg's and apt's own records and logs apart).
mentions=$( (find / -xdev \( -path /srv/kv7143-test -o -path /home -o -path /proc \) -prune -o \
  -name '*kv7143*' -print
  grep -r -l -s -F kv7143 /etc /usr/share /usr/local /var \
    --exclude-dir=dpkg --exclude-dir=apt --exclude-dir=log --exclude-dir=man) | LC_ALL=C sort -u |
  grep -v -x -F -e "$images" -e "$images/Appflash.hex" -e "$images/Programs.hex" || true)
[ -z "$mentions" ] || fail "left behind:" $mentions
# The manual page index: man-db's trigger adds pages but leaves dropping the
# removed ones to its daily run (man-db.timer), and the index file keeps the
# bytes of what it dropped. So: that daily run, then ask the index.
mandb --quiet
if apropos kv7143 > apropos.log 2>&1; then show_and_fail apropos.log "the manual page index"; fi
echo "  nothing left but the image files in $images"
step "All checks passed in the Debian 12 root"
