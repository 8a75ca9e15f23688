# Wine for the Windows tests; sourced, not run.
#
# Wine maps COM ports by itself: at every start of its server it links
# dosdevices/com1 to /dev/ttyS0 (this machine's console) unless told
# otherwise, and the program probes COM1 to COM8. So every Wine run here
# happens
# - inside a private mount namespace in which each /dev/ttyS* is /dev/null
#   (wine_enter_namespace), so that nothing can reach a real serial device;
# - in a prefix of its own whose Ports key sets COM1 to a link of ours and
#   hides COM2 to COM8 (wine_make_prefix); the link then leads to the
#   simulated instrument's pseudo-terminal, checked before each start
#   (wine_point_com1).
# The prefix is made afresh for each test run: it has never seen Qt, and no
# Qt variable reaches the programs.

wine_fail() {
  echo "wine: $*" >&2
  exit 2
}

# wine, wineserver: the package puts its launcher beside its libraries, not
# on the PATH.
wine_find() {
  wine=$(command -v wine64 || dpkg -L wine64 2>/dev/null | grep '/lib/.*/wine64$' || true)
  [ -x "$wine" ] || wine_fail "wine64 is missing: run scripts/setup.sh"
  wineserver=$(dirname "$wine")/wineserver64
  [ -x "$wineserver" ] || wineserver=$(dirname "$wine")/wineserver
  [ -x "$wineserver" ] || wine_fail "wineserver is missing: run scripts/setup.sh"
}

# Runs this script again ("$0" "$@") inside a private mount namespace with
# every /dev/ttyS* bound over by /dev/null; returns inside it. As root a mount
# namespace is enough; otherwise a user namespace gives the right to mount.
wine_enter_namespace() {
  if [ "${KV_WINE_NAMESPACE:-}" != "$$" ]; then
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then as_root=(--map-root-user); fi
    command -v unshare >/dev/null || wine_fail "unshare is missing (package util-linux)"
    # The inner shell's pid is the one unshare keeps: it execs. Propagation
    # is made private below: in a chroot, / is no mount point to change.
    exec unshare --mount --propagation unchanged "${as_root[@]}" \
      bash -c 'export KV_WINE_NAMESPACE=$$; exec "$0" "$@"' "$0" "$@"
  fi
  # Nothing mounted here may reach the system's own namespace: the mounts
  # under /dev become private first (all of them where /dev is part of /).
  mount --make-rprivate /dev 2>/dev/null || mount --make-rprivate / 2>/dev/null ||
    wine_fail "cannot make the mounts of this namespace private"
  local device
  for device in /dev/ttyS*; do
    [ -e "$device" ] || continue
    mount --bind /dev/null "$device" || wine_fail "cannot bind /dev/null over $device"
  done
  wine_check_namespace
}

# Every /dev/ttyS* must be /dev/null here.
wine_check_namespace() {
  local null device
  null=$(stat -L -c %t:%T /dev/null)
  for device in /dev/ttyS*; do
    [ -e "$device" ] || continue
    [ "$(stat -L -c %t:%T "$device")" = "$null" ] ||
      wine_fail "$device is a real device here: Wine must not run outside its namespace"
  done
}

# A new prefix in $1, COM1 leading to the link $2, COM2 to COM8 hidden. Exports
# WINEPREFIX and the rest of Wine's environment.
wine_make_prefix() {
  local prefix=$1 link=$2
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
  # Neither is needed, and without a display the first start would wait
  # forever on them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Nothing of the build machine's Qt reaches the programs.
  local variable
  for variable in $(compgen -e | grep '^QT_' || true); do unset "$variable"; done
  unset QML2_IMPORT_PATH QML_IMPORT_PATH
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  ln -sfn /dev/null "$link"
  "$wine" wineboot --init >/dev/null 2>&1 ||
    wine_fail "wineboot could not make the prefix $prefix"
  local ports=(/v COM1 /t REG_SZ /d "$link" /f)
  "$wine" reg add 'HKLM\Software\Wine\Ports' "${ports[@]}" >/dev/null 2>&1 ||
    wine_fail "cannot set COM1 in the Ports key"
  local n
  for n in 2 3 4 5 6 7 8; do
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "" /f >/dev/null 2>&1 ||
      wine_fail "cannot hide COM$n in the Ports key"
  done
  # Font smoothing as Windows has it by default since Windows 7: ClearType.
  # Wine's own default, grayscale, sends Qt down its other glyph path, where
  # Wine's GDI draws some stems a pixel left of the box it reports for them
  # ("I" and "!" of Liberation Sans, the window's font where Windows' own are
  # missing) and they vanish.
  local desktop='HKCU\Control Panel\Desktop'
  "$wine" reg add "$desktop" /v FontSmoothing /t REG_SZ /d 2 /f >/dev/null 2>&1 &&
    "$wine" reg add "$desktop" /v FontSmoothingType /t REG_DWORD /d 2 /f >/dev/null 2>&1 &&
    "$wine" reg add "$desktop" /v FontSmoothingOrientation /t REG_DWORD /d 1 /f >/dev/null 2>&1 ||
    wine_fail "cannot set the font smoothing"
  # The server maps the ports as it starts.
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  "$wine" cmd /c exit >/dev/null 2>&1 || true
  for n in 2 3 4 5 6 7 8; do
    [ ! -e "$prefix/dosdevices/com$n" ] && [ ! -L "$prefix/dosdevices/com$n" ] ||
      wine_fail "COM$n is still mapped: $(readlink "$prefix/dosdevices/com$n")"
  done
  [ "$(readlink "$prefix/dosdevices/com1")" = "$link" ] ||
    wine_fail "COM1 leads to '$(readlink "$prefix/dosdevices/com1")', not to $link"
}

# COM1 leads to the pseudo-terminal $1 from now on; checked through Wine's own
# link, as the program will open it.
wine_point_com1() {
  local pty=$1 link
  link=$(readlink "$WINEPREFIX/dosdevices/com1")
  ln -sfn "$pty" "$link"
  [ "$(readlink -f "$WINEPREFIX/dosdevices/com1")" = "$(readlink -f "$pty")" ] ||
    wine_fail "COM1 does not lead to $pty: $(readlink -f "$WINEPREFIX/dosdevices/com1")"
  wine_check_namespace
}

# One display for every Wine process of the run: Wine's desktop process takes
# the display its first program finds, and windows opened later use it.
# Xvfb picks a free display itself and names it once it takes clients.
# Exports DISPLAY; the server's process id in xvfb_pid, for the caller to end.
wine_start_display() {
  exec {xvfb_fd}< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  local display_number
  read -r -t 30 -u "$xvfb_fd" display_number || wine_fail "Xvfb did not start within 30 s"
  export DISPLAY=:$display_number
  unset WAYLAND_DISPLAY
}

# Ends every Wine process of this prefix, and only those.
wine_end() {
  if [ -n "${WINEPREFIX:-}" ] && [ -n "${wineserver:-}" ]; then
    "$wineserver" -k >/dev/null 2>&1 || true
  fi
}
