#!/usr/bin/env bash
# Installs everything Norvale needs to build, test and run on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev nlohmann-json3-dev
  libwxgtk3.2-dev libgtk-3-dev libx11-dev xvfb xauth fonts-dejavu-core
  # the window read as a screen reader reads it: a private session bus, AT-SPI and pyatspi
  dbus at-spi2-core python3-pyatspi
  libraw-dev libraw-bin libimage-exiftool-perl
  libcli11-dev
  # the picture drawn from the raw data is written as PNG
  libstb-dev
  scdoc man-db groff-base
  dpkg-dev file lintian appstream desktop-file-utils debootstrap
  # the Windows window: cross-built, tested and photographed under wine (Tahoma from fonts-wine)
  g++-mingw-w64-x86-64-posix wine64 fonts-wine xdotool imagemagick x11-utils
  # 32-bit builds: Windows x86 compiled and linked, Linux x86 run under qemu; zip for the packages
  g++-mingw-w64-i686-posix g++-multilib qemu-user zip unzip
  # a card that ignores case, mounted through FUSE for the output-place tests
  fusefat dosfstools fuse3
  # card images made in the card tests: FAT filled by mtools, exFAT made by exfatprogs
  mtools exfatprogs
  # the Windows installers: built with wixl, read back with msiinfo and msiextract
  wixl msitools
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
