#!/usr/bin/env bash
# A card reader's drive read directly, under wine: wine opens the device \\.\E: as
# $WINEPREFIX/dosdevices/e:: and \\.\PhysicalDrive7 as dosdevices/physicaldrive7, here links to a
# card image made with mkfs.vfat and mtools, read-only on the host so that an open for writing
# would fail. Every spelling of the drive, and the disk, recovers the shots byte-exact; an output
# folder on the drive itself (dosdevices/e:) is refused. (Wine reads a file there, so it takes reads
# of any alignment: the aligned reads are the file layer's unit test.)
# Usage: card-drive-under-wine.sh WINE PREFIX NORVALE-CLI.EXE SAMPLES
set -euo pipefail
wine=$1 prefix=$2 cli=$3 samples=$4
export PATH=$PATH:/sbin:/usr/sbin MTOOLS_SKIP_CHECK=1
for tool in mkfs.vfat mmd mcopy; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool missing"; exit 77; }
done
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;; *) export LC_ALL=C.UTF-8 ;; esac
if [ ! -f "$prefix/.norvale-ready" ]; then
  mkdir -p "$prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$prefix/.norvale-ready"
fi

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"; rm -f "$prefix/dosdevices/"{e::,e:,physicaldrive7}' EXIT
card=$work/card.img
truncate -s 32M "$card"
mkfs.vfat -F 16 -S 512 -s 8 -n EOS_DIGITAL "$card" >/dev/null
mmd -i "$card" ::DCIM ::DCIM/100CANON
mcopy -i "$card" "$samples/powershot-s40-a.crw" ::DCIM/100CANON/CRW_0101.CRW
mcopy -i "$card" "$samples/eos-d30.crw" ::DCIM/100CANON/CRW_0102.CRW
chmod a-w "$card"
ln -sfn "$card" "$prefix/dosdevices/e::"
ln -sfn "$card" "$prefix/dosdevices/physicaldrive7"

failed=0
fail() { echo "FAILED: $*"; failed=1; }

n=0
for drive in 'E:' 'e:\' '\\.\E:' '\\.\PhysicalDrive7'; do
  n=$((n + 1))
  out=$work/out$n
  if ! "$wine" "$cli" --card "$drive" -o "Z:$out" >"$work/report" 2>"$work/errors"; then
    fail "--card $drive"; cat "$work/report" "$work/errors"; continue
  fi
  cmp "$samples/powershot-s40-a.crw" "$out/CRW_0101.CRW" || fail "--card $drive: CRW_0101.CRW"
  cmp "$samples/eos-d30.crw" "$out/CRW_0102.CRW" || fail "--card $drive: CRW_0102.CRW"
done

# The drive's own folders: an output there could overwrite the shots being recovered.
mkdir "$work/mounted"
ln -sfn "$work/mounted" "$prefix/dosdevices/e:"
status=0
"$wine" "$cli" --card 'E:' -o 'E:\shots' >"$work/report" 2>"$work/errors" || status=$?
[ "$status" -eq 2 ] || fail "-o on the card's drive: exit status $status, not 2"
grep -qF "lies on the card being recovered" "$work/errors" || { fail "-o on the card's drive: no refusal"; cat "$work/errors"; }
[ -z "$(ls -A "$work/mounted")" ] || fail "-o on the card's drive: something was written"

exit $failed
