#!/usr/bin/env bash
# Builds the Windows installer of one edition from a folder that holds what the zip holds
# (norvale.exe, norvale-cli.exe, README.txt, LICENSE.txt, THIRD-PARTY-NOTICES.txt), with msitools'
# wixl.
#   bash scripts/build-windows-msi.sh STAGE x64|x86 VERSION OUT.msi
# VERSION is the program's (1.2.3 or 1.2.3.0); the installer carries its first three parts, the
# only ones Windows Installer compares, so a version that differs only in a fourth is refused.
set -euo pipefail
stage=$(realpath "$1")
arch=$2
version=$3
out=$(realpath -m "$4")
here=$(realpath "$(dirname "$0")/..")
wxs=$here/packaging/windows/norvale.wxs
icon=$here/ui/res/norvale.ico

if ! [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\.0)?$ ]] ||
  ((BASH_REMATCH[1] > 255 || BASH_REMATCH[2] > 255 || BASH_REMATCH[3] > 65535)); then
  echo "build-windows-msi: version '$version' is not major.minor.build (at most 255.255.65535," \
    "a fourth part only as .0): Windows Installer would not tell it from its neighbours" >&2
  exit 1
fi
product_version=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}

tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT
# wixl takes only relative paths, from the folder it runs in.
cp "$icon" "$tables/norvale.ico"
(cd "$tables" && wixl -a "$arch" -D Arch="$arch" -D Version="$product_version" \
  -D SourceDir="$(realpath --relative-to=. "$stage")" -D Icon=norvale.ico -o "$out" "$wxs")
# wixl's MajorUpgrade has no AllowSameVersionUpgrades: the upgrade row also takes the same version
# (IncludeMaximum, 512), so that installing the other edition of one version replaces the first.
msiinfo export "$out" Upgrade |
  sed 's/^\(.*\t\)1\(\t\tWIX_UPGRADE_DETECTED\)/\1513\2/' >"$tables/Upgrade.idt"
# The Environment table, which wixl does not write: INSTALLDIR appended to the user's PATH ([~] is
# the value there before) while the program's component is installed ("=": set at install, "-":
# taken out at removal, no "*": the user's variable, not the system's), and the standard actions
# that write and remove it, at their standard places in the sequence.
printf 'Environment\tName\tValue\tComponent_\ns72\tl255\tL255\ts72\nEnvironment\tEnvironment\n%s\n' \
  $'UserPath\t=-PATH\t[~];[INSTALLDIR]\tProgram' >"$tables/Environment.idt"
{
  msiinfo export "$out" InstallExecuteSequence
  printf 'RemoveEnvironmentStrings\t\t3300\r\nWriteEnvironmentStrings\t\t5200\r\n'
} >"$tables/InstallExecuteSequence.idt"
msibuild "$out" -i "$tables/Upgrade.idt" "$tables/Environment.idt" "$tables/InstallExecuteSequence.idt"
