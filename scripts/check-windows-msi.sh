#!/usr/bin/env bash
# Checks a Windows installer built by scripts/build-windows-msi.sh against the folder it was built
# from: its tables (per-user without elevation, the install folder, the Start-menu and Send To
# shortcuts, the user's PATH, the uninstall entry's publisher, version and icon, upgrades) and its
# files, byte for byte. A 64-bit installer is then installed under wine, in a wine prefix of its
# own: norvale-cli found by a new command prompt, upgraded by a newer build of itself, a downgrade
# refused, uninstalled with the PATH as the user had it, and installed into a folder of the user's.
#   bash scripts/check-windows-msi.sh INSTALLER.msi STAGE VERSION
set -euo pipefail
msi=$(realpath "$1")
stage=$(realpath "$2")
version=$3
cd "$(dirname "$0")/.."
# The installer carries the first three parts, the ones Windows Installer compares.
product_version=$(cut -d. -f1-3 <<<"$version")
files=(norvale.exe norvale-cli.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt)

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
expect Property $'ProductVersion\t'"${product_version//./\\.}" "does not carry version $product_version"
expect Property $'UpgradeCode\t\\{6F324443-566C-4AF2-AE54-CCE750BF921A\\}' "has another UpgradeCode"
expect Property $'ARPPRODUCTICON\t.*' "has no icon in the uninstall entry"
expect Directory $'UserPrograms\tLocalAppDataFolder\tPrograms' "installs outside %LOCALAPPDATA%\\Programs"
expect Directory $'INSTALLDIR\tUserPrograms\tNorvale' "has no Norvale folder"
expect Shortcut $'[A-Za-z]+\tProgramMenuFolder\tNorvale\t.*\t\\[INSTALLDIR\\]norvale\\.exe\t.*' \
  "has no Start-menu shortcut to norvale.exe"
expect Shortcut $'[A-Za-z]+\tSendToFolder\tNorvale\t.*\t\\[INSTALLDIR\\]norvale\\.exe\t.*' \
  "has no Send To shortcut to norvale.exe"
# Older and same versions are replaced (attributes 1 + 512); newer ones stop the install.
expect Upgrade $'\\{6F324443-566C-4AF2-AE54-CCE750BF921A\\}\t\t'"${product_version//./\\.}"$'\t\t513\t\tWIX_UPGRADE_DETECTED' \
  "does not replace older versions and the other edition"
expect LaunchCondition $'NOT WIX_DOWNGRADE_DETECTED\t.*' "does not refuse a downgrade"
# The folder appended to the user's own PATH while the program is installed.
expect Environment $'[A-Za-z]+\t=-PATH\t\\[~\\];\\[INSTALLDIR\\]\tProgram' "does not put its folder on the user's PATH"
for action in WriteEnvironmentStrings RemoveEnvironmentStrings; do
  expect InstallExecuteSequence "$action"$'\t\t[0-9]+' "does not run $action"
done
# An upgrade finds the folder of the first install.
expect AppSearch $'INSTALLDIR\t[A-Za-z]+' "does not look for the folder of an earlier install"

# The uninstall entry's icon is the icon file, not a second copy of the exe.
msiinfo extract "$msi" Icon.norvale.ico >"$work/icon" 2>/dev/null || true
cmp -s "$work/icon" ui/res/norvale.ico || problems+=("does not carry ui/res/norvale.ico as its icon")

mkdir "$work/extracted"
(cd "$work/extracted" && msiextract "$msi" >/dev/null)
for file in "${files[@]}"; do
  cmp -s "$stage/$file" "$work/extracted/Programs/Norvale/$file" ||
    problems+=("does not hold $file as built")
done
extra=$(cd "$work/extracted" && find . -type f | grep -vxE '\./Programs/Norvale/(norvale\.exe|norvale-cli\.exe|README\.txt|LICENSE\.txt|THIRD-PARTY-NOTICES\.txt)' || true)
[ -z "$extra" ] || problems+=("holds more files: $extra")

# A version that differs from its neighbours only in a fourth part is refused: Windows Installer
# would take 1.0.0.0 over 1.0.0.1 as the same version.
if bash scripts/build-windows-msi.sh "$stage" "$arch" "$product_version.1" "$work/fourth.msi" 2>/dev/null; then
  problems+=("is built for a version that differs only in its fourth part")
fi

# Under wine, as a user would: install without elevation, find norvale-cli at a new prompt, upgrade
# to a newer build, try the older one again, uninstall; then install into a folder of one's own.
if [ "$arch" = x64 ] && [ ${#problems[@]} -eq 0 ]; then
  wine_used=1
  # No menu entries written into the home folder of whoever runs the check.
  export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wine=/usr/lib/wine/wine64
  # One higher in the last part that Windows Installer compares.
  IFS=. read -r major minor build <<<"$product_version"
  newer=$major.$minor.$((build + 1))
  bash scripts/build-windows-msi.sh "$stage" x64 "$newer" "$work/newer.msi"
  cp "$msi" "$work/norvale.msi"
  msiexec() { (cd "$work" && "$wine" msiexec "$@" /qn); }
  query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
  # The uninstall entries of the prefix (wine keeps a per-user install's under HKLM, Windows under
  # HKCU).
  entries() {
    for hive in HKCU HKLM; do query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s; done |
      sed -nE 's/^ +(DisplayName|DisplayVersion|Publisher) +REG_SZ +(.*)$/\1=\2/p' | sort
  }
  entry_of() { printf 'DisplayName=Norvale\nDisplayVersion=%s\nPublisher=Tollmere' "$1"; }
  # The user's PATH: its type, then one entry a line; empty entries, which wine leaves where it
  # took one out, are dropped.
  user_path() {
    query 'HKCU\Environment' /v PATH | sed -nE 's/^ +PATH +(REG_[A-Z_]+) +(.*)$/\1;\2/p' |
      tr ';' '\n' | sed '/^$/d'
  }
  # The server kept running between the steps, from before the prefix is made: each start would
  # cost seconds.
  mkdir "$WINEPREFIX"
  /usr/lib/wine/wineserver -p
  # The user's own PATH, with a variable in it: the install must add to it and keep its type, and
  # the removal must leave it as it was.
  "$wine" reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d 'C:\Tools;%USERPROFILE%\bin' /f >/dev/null
  own_path=$'REG_EXPAND_SZ\nC:\\Tools\n%USERPROFILE%\\bin'

  msiexec /i norvale.msi || problems+=("does not install under wine")
  if [ ${#problems[@]} -eq 0 ]; then
    # The profile folder is named after the user running wine.
    folder=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Norvale)
    user=${folder#"$WINEPREFIX"/drive_c/users/}
    user=${user%%/*}
    folder=${folder%/Local/Programs/Norvale}
    for file in "${files[@]}"; do
      cmp -s "$stage/$file" "$folder/Local/Programs/Norvale/$file" || problems+=("did not install $file")
    done
    for link in "Start Menu/Programs/Norvale.lnk" "SendTo/Norvale.lnk"; do
      [ -s "$folder/Roaming/Microsoft/Windows/$link" ] || problems+=("made no $link")
    done
    [ "$(entries)" = "$(entry_of "$product_version")" ] ||
      problems+=("left no uninstall entry with version and publisher: $(entries)")
    installed_path=$own_path$'\nC:\\users\\'"$user"$'\\AppData\\Local\\Programs\\Norvale\\'
    [ "$(user_path)" = "$installed_path" ] || problems+=("did not append its folder to the user's PATH: $(user_path)")
    # A new command prompt, elsewhere, runs norvale-cli by its name.
    found=$(cd "$work" && "$wine" cmd /c "norvale-cli --version" </dev/null 2>&1 | tr -d '\r') || true
    [ "$found" = "norvale-cli $version" ] || problems+=("norvale-cli is not found at a new prompt: $found")

    msiexec /i newer.msi || problems+=("does not take the upgrade")
    [ "$(entries)" = "$(entry_of "$newer")" ] || problems+=("was not replaced by the upgrade: $(entries)")
    [ "$(user_path)" = "$installed_path" ] || problems+=("has the PATH changed by the upgrade: $(user_path)")
    # Windows Installer's own downgrade check: the older installer ends with an error.
    if msiexec /i norvale.msi; then problems+=("installs over a newer version"); fi
    [ "$(entries)" = "$(entry_of "$newer")" ] || problems+=("was changed by the refused downgrade: $(entries)")
    [ -s "$folder/Local/Programs/Norvale/norvale-cli.exe" ] || problems+=("lost its files to the refused downgrade")

    msiexec /x newer.msi || problems+=("does not uninstall")
    left=$(find "$folder/Local/Programs" "$folder/Roaming/Microsoft/Windows" -ipath '*norvale*' 2>/dev/null || true)
    [ -z "$left" ] || problems+=("left behind after uninstall: $left")
    [ -z "$(entries)" ] || problems+=("left an uninstall entry: $(entries)")
    [ "$(user_path)" = "$own_path" ] || problems+=("did not leave the user's PATH as it was: $(user_path)")

    # A folder of the user's (winget's --location): the files, the PATH and the upgrade go there.
    msiexec /i norvale.msi 'INSTALLDIR=C:\Tools\Norvale\' || problems+=("does not install into INSTALLDIR")
    msiexec /i newer.msi || problems+=("does not take the upgrade in INSTALLDIR")
    for file in "${files[@]}"; do
      cmp -s "$stage/$file" "$WINEPREFIX/drive_c/Tools/Norvale/$file" || problems+=("did not install $file into INSTALLDIR")
    done
    [ ! -e "$folder/Local/Programs/Norvale" ] || problems+=("installed into its own folder despite INSTALLDIR")
    [ "$(user_path)" = "$own_path"$'\nC:\\Tools\\Norvale\\' ] ||
      problems+=("did not put INSTALLDIR on the user's PATH: $(user_path)")
    msiexec /x newer.msi || problems+=("does not uninstall from INSTALLDIR")
    [ ! -e "$WINEPREFIX/drive_c/Tools/Norvale" ] || problems+=("left INSTALLDIR behind")
  fi
fi

if [ ${#problems[@]} -gt 0 ]; then
  for problem in "${problems[@]}"; do echo "check-windows-msi: $(basename "$msi") $problem" >&2; done
  exit 1
fi
echo "check-windows-msi: $(basename "$msi") ($arch): tables and files as expected${wine_used:+; installed, found on the PATH, upgraded, a downgrade refused, removed, installed into INSTALLDIR under wine}"
