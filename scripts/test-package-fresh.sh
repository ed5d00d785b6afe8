#!/usr/bin/env bash
# Installs the Debian package the way a user would, on a fresh Debian 12 made by debootstrap:
# `apt-get install ./norvale_*.deb` must pull every dependency; then both programs are run, a real
# trim is checked and the package is purged, leaving none of its files. Needs root and Debian's
# mirror, and takes several minutes, so it is not a stage of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

samples=${NORVALE_SAMPLES_DIR:-$PWD/../shared/samples}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

bash scripts/install-deps.sh
deb=$(find dist -maxdepth 1 -name 'norvale_*.deb' -print -quit)
if [ -z "$deb" ]; then
  bash scripts/package.sh
  deb=$(find dist -maxdepth 1 -name 'norvale_*.deb' -print -quit)
fi

root=$(mktemp -d)
cleanup() {
  # Never delete through a mounted /proc.
  if mountpoint -q "$root/proc"; then umount "$root/proc" || return; fi
  rm -rf "$root"
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" "$mirror"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

in_root apt-get update -qq
in_root apt-get install -y -qq "/tmp/$(basename "$deb")"
in_root norvale-cli --version
if in_root ldd /usr/bin/norvale | grep 'not found'; then
  echo "norvale misses libraries on a fresh system"
  exit 1
fi

{ cat "$samples/eos-d30.crw"; head -c 4096 /dev/zero | tr '\0' '\377'; } >"$root/tmp/IMG_0001.CRW"
in_root norvale-cli /tmp/IMG_0001.CRW
cmp "$samples/eos-d30.crw" "$root/tmp/PostProcessed/IMG_0001.CRW"

in_root dpkg-query -L norvale >"$root/tmp/norvale-files"
in_root apt-get purge -y -qq norvale
left=0
while read -r path; do
  if [ -f "$root$path" ]; then echo "left behind: $path"; left=1; fi
done <"$root/tmp/norvale-files"
# Folders of its own go too.
if find "$root" -path "$root/tmp" -prune -o -path "$root/proc" -prune -o -iname '*norvale*' -print |
  grep .; then
  left=1
fi
[ "$left" -eq 0 ]
echo "fresh install checks passed"
