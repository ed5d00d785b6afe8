#!/usr/bin/env bash
# Checks a Windows installer built by scripts/build-windows-msi.sh against the folder it was built
# from: its tables (per-user without elevation, the install folder, the Start-menu and Send To
# shortcuts, the uninstall entry's publisher and version, upgrades) and its files, byte for byte.
# A 64-bit installer is then installed under wine, upgraded by a newer build of itself and
# uninstalled, in a wine prefix of its own.
#   bash scripts/check-windows-msi.sh INSTALLER.msi STAGE VERSION
set -euo pipefail
msi=$(realpath "$1")
stage=$(realpath "$2")
version=$3
cd "$(dirname "$0")/.."

work=$(mktemp -d)
wine_used=""
cleanup() {
  if [ -n "$wine_used" ]; then WINEPREFIX=$work/wineprefix /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
problems=()
table() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
expect() { # TABLE ROW-PATTERN WHAT
  grep -qxE "$2" <<<"$(table "$1")" || problems+=("$3")
}

suminfo=$(msiinfo suminfo "$msi")
case $(sed -n 's/^Template: //p' <<<"$suminfo") in
  "x64;1033") arch=x64 ;;
  "Intel;1033") arch=x86 ;;
  *) problems+=("has no x64 or Intel template") arch=unknown ;;
esac
# Word count bit 8: no elevated privileges needed; no ALLUSERS: a per-user install.
words=$(sed -n 's/^Source: \([0-9]*\).*/\1/p' <<<"$suminfo")
((words & 8)) || problems+=("asks for elevated privileges")
grep -q '^ALLUSERS' <<<"$(table Property)" && problems+=("sets ALLUSERS (a per-machine install)")

expect Property $'Manufacturer\tTollmere' "names no publisher"
expect Property $'ProductVersion\t'"${version//./\\.}" "does not carry version $version"
expect Property $'UpgradeCode\t\\{6F324443-566C-4AF2-AE54-CCE750BF921A\\}' "has another UpgradeCode"
expect Property $'ARPPRODUCTICON\t.*' "has no icon in the uninstall entry"
expect Directory $'UserPrograms\tLocalAppDataFolder\tPrograms' "installs outside %LOCALAPPDATA%\\Programs"
expect Directory $'INSTALLDIR\tUserPrograms\tNorvale' "has no Norvale folder"
expect Shortcut $'[A-Za-z]+\tProgramMenuFolder\tNorvale\t.*\t\\[INSTALLDIR\\]norvale\\.exe\t.*' \
  "has no Start-menu shortcut to norvale.exe"
expect Shortcut $'[A-Za-z]+\tSendToFolder\tNorvale\t.*\t\\[INSTALLDIR\\]norvale\\.exe\t.*' \
  "has no Send To shortcut to norvale.exe"
# Older and same versions are replaced (attributes 1 + 512); newer ones stop the install.
expect Upgrade $'\\{6F324443-566C-4AF2-AE54-CCE750BF921A\\}\t\t'"${version//./\\.}"$'\t\t513\t\tWIX_UPGRADE_DETECTED' \
  "does not replace older versions and the other edition"
expect LaunchCondition $'NOT WIX_DOWNGRADE_DETECTED\t.*' "does not refuse a downgrade"

mkdir "$work/extracted"
(cd "$work/extracted" && msiextract "$msi" >/dev/null)
for file in norvale.exe norvale-cli.exe README.txt LICENSE.txt; do
  cmp -s "$stage/$file" "$work/extracted/Programs/Norvale/$file" ||
    problems+=("does not hold $file as built")
done
extra=$(cd "$work/extracted" && find . -type f | grep -vxE '\./Programs/Norvale/(norvale\.exe|norvale-cli\.exe|README\.txt|LICENSE\.txt)' || true)
[ -z "$extra" ] || problems+=("holds more files: $extra")

# Under wine, as a user would: install without elevation, upgrade to a newer build, uninstall.
if [ "$arch" = x64 ] && [ ${#problems[@]} -eq 0 ]; then
  wine_used=1
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine=/usr/lib/wine/wine64
  newer=${version%.*}.$((${version##*.} + 1))
  bash scripts/build-windows-msi.sh "$stage" x64 "$newer" "$work/newer.msi"
  cp "$msi" "$work/norvale.msi"
  # The uninstall entries of the prefix, flushed to its registry files.
  entries() {
    /usr/lib/wine/wineserver -w
    cat "$WINEPREFIX"/*.reg | awk '/^\[/{key=$0} /^"(DisplayName|DisplayVersion|Publisher)"=/{ if (key ~ /\\\\Uninstall\\\\/) print $0 }' | sort
  }
  (cd "$work" && "$wine" msiexec /i norvale.msi /qn) || problems+=("does not install under wine")
  if [ ${#problems[@]} -eq 0 ]; then
    # The profile folder is named after the user running wine.
    folder=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Norvale)
    folder=${folder%/Local/Programs/Norvale}
    for file in norvale.exe norvale-cli.exe README.txt LICENSE.txt; do
      cmp -s "$stage/$file" "$folder/Local/Programs/Norvale/$file" || problems+=("did not install $file")
    done
    for link in "Start Menu/Programs/Norvale.lnk" "SendTo/Norvale.lnk"; do
      [ -s "$folder/Roaming/Microsoft/Windows/$link" ] || problems+=("made no $link")
    done
    [ "$(entries)" = $'"DisplayName"="Norvale"\n"DisplayVersion"="'"$version"$'"\n"Publisher"="Tollmere"' ] ||
      problems+=("left no uninstall entry with version and publisher: $(entries)")
    (cd "$work" && "$wine" msiexec /i newer.msi /qn) || problems+=("does not take the upgrade")
    [ "$(entries)" = $'"DisplayName"="Norvale"\n"DisplayVersion"="'"$newer"$'"\n"Publisher"="Tollmere"' ] ||
      problems+=("was not replaced by the upgrade: $(entries)")
    (cd "$work" && "$wine" msiexec /x newer.msi /qn) || problems+=("does not uninstall")
    /usr/lib/wine/wineserver -w
    left=$(find "$folder/Local/Programs" "$folder/Roaming/Microsoft/Windows" -ipath '*norvale*' 2>/dev/null || true)
    [ -z "$left" ] || problems+=("left behind after uninstall: $left")
    [ -z "$(entries)" ] || problems+=("left an uninstall entry: $(entries)")
  fi
fi

if [ ${#problems[@]} -gt 0 ]; then
  for problem in "${problems[@]}"; do echo "check-windows-msi: $(basename "$msi") $problem" >&2; done
  exit 1
fi
echo "check-windows-msi: $(basename "$msi") ($arch): tables and files as expected${wine_used:+; installed, upgraded and removed under wine}"
