#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would get it: lintian, the AppStream and
# desktop-entry validators, then an install into an empty root, a real trim with the installed
# program, and a purge that must leave the root as it was.
set -euo pipefail
cd "$(dirname "$0")/.."

samples=${NORVALE_SAMPLES_DIR:-$PWD/../shared/samples}

# Given a build folder (scripts/test.sh's release build), the package is made from it.
if [ -n "${1:-}" ]; then
  bash scripts/package.sh --deb-from "$1"
else
  bash scripts/package.sh --deb-only
fi
deb=$(find dist -maxdepth 1 -name 'norvale_*.deb' -print -quit)
echo "== checking $deb"

# The one warning kept is explained in the README; any other warning or error fails the stage.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

# An empty root with a dpkg database of its own; its dependencies are the host's, hence
# --force-depends (the host has them, since it built the package).
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers" \
  "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
snapshot() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o -print | sort); }
snapshot >"$work/before"

dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb"

appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root/usr/share/applications/norvale.desktop"
# What the menu entry names must be there: its program and its icon at every theme size.
grep -qx 'Exec=norvale %F' "$root/usr/share/applications/norvale.desktop"
test -x "$root/usr/bin/norvale"
for size in 16 32 48 64 128 256; do
  test -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/norvale.png"
done
for page in norvale norvale-cli; do
  man --warnings -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null
done

# One version everywhere: the package, its changelog, the AppStream release and the program.
package_version=$(dpkg-deb -f "$deb" Version)
upstream_version=${package_version%-*}
[ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$package_version" ]
grep -q "<release version=\"$upstream_version\"" "$root"/usr/share/metainfo/*.metainfo.xml
cli=$root/usr/bin/norvale-cli
version=$("$cli" --version)
echo "$version"
[ "$version" = "norvale-cli $upstream_version" ]

# A real trim: the EOS D30 sample with surplus bytes appended comes back byte for byte.
mkdir "$work/photos"
{ cat "$samples/eos-d30.crw"; head -c 4096 /dev/zero | tr '\0' '\377'; } >"$work/photos/IMG_0001.CRW"
"$cli" "$work/photos/IMG_0001.CRW"
cmp "$samples/eos-d30.crw" "$work/photos/PostProcessed/IMG_0001.CRW"

# The window starts from the installed files and stays up until it is stopped.
status=0
xvfb-run -a timeout 5 "$root/usr/bin/norvale" || status=$?
[ "$status" -eq 124 ] || { echo "norvale exited with $status before it was stopped"; exit 1; }

dpkg --root="$root" --force-not-root --log=/dev/null --purge norvale
snapshot >"$work/after"
if ! diff -u "$work/before" "$work/after"; then
  echo "purging norvale left files behind"
  exit 1
fi
echo "package checks passed"
