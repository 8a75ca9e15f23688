#!/usr/bin/env bash
# Installs what building, testing and the demo need, where it is missing
# (Debian 12). Runs apt-get as root, or through sudo otherwise.
source "$(dirname "$0")/loud-errors.sh"

# Beside Debian's required packages (coreutils' timeout and tail, mawk,
# diffutils' cmp, perl, grep, sed), which every Debian 12 has:
packages=(
  # building, and the tests' GoogleTest and GoogleMock targets
  cmake make g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgtest-dev libgmock-dev
  # the window headless: Xvfb, key presses and window lists (xdotool),
  # screenshots (import), closing the window (python3 with libX11), fonts
  xvfb xauth xdotool imagemagick python3 libx11-6
  fontconfig fonts-dejavu-core fonts-liberation
  # sample image files (objcopy), fuzzing (clang, libFuzzer), memcheck
  binutils clang libclang-rt-14-dev valgrind
  # Windows: MinGW-w64, Wine, GoogleTest's sources; and for the Qt for Windows
  # built here, Ninja and dpkg-source (Debian's qt6-base sources)
  g++-mingw-w64-x86-64-posix wine64 googletest ninja-build dpkg-dev xz-utils
  # the Windows installer (wixl; msiinfo, msiextract), signing (osslsigncode)
  # and the test command's throwaway certificate (openssl)
  wixl msitools osslsigncode openssl
  # the Debian packages (scripts/debian, debian/): building them with
  # dpkg-buildpackage, checking them, and a brand-new Debian 12 root to
  # install them in
  build-essential debhelper lintian desktop-file-utils appstream debootstrap
)

bash "$(dirname "$0")/install-missing.sh" "${packages[@]}"
