#!/usr/bin/env bash
# Builds the Windows installer of one edition from a folder that holds what the zip holds
# (norvale.exe, norvale-cli.exe, README.txt, LICENSE.txt), with msitools' wixl.
#   bash scripts/build-windows-msi.sh STAGE x64|x86 VERSION OUT.msi
set -euo pipefail
stage=$(realpath "$1")
arch=$2
version=$3
out=$(realpath -m "$4")
wxs=$(realpath "$(dirname "$0")/../packaging/windows/norvale.wxs")

tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT
# wixl takes the files' paths relative to the folder it runs in.
(cd "$stage" && wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D SourceDir=. -o "$out" "$wxs")
# wixl's MajorUpgrade has no AllowSameVersionUpgrades: the upgrade row also takes the same version
# (IncludeMaximum, 512), so that installing the other edition of one version replaces the first.
msiinfo export "$out" Upgrade |
  sed 's/^\(.*\t\)1\(\t\tWIX_UPGRADE_DETECTED\)/\1513\2/' >"$tables/Upgrade.idt"
msibuild "$out" -i "$tables/Upgrade.idt"
