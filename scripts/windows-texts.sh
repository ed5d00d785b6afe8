#!/usr/bin/env bash
# Writes the text files that go beside the Windows exes, in the zips and the MSIs, into a folder:
# README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt, with Windows line ends for Notepad on older
# systems.
#   bash scripts/windows-texts.sh FOLDER VERSION i686|x86_64
set -euo pipefail
folder=$1
version=$2
arch=$3
cd "$(dirname "$0")/.."
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e 's/$/\r/' packaging/windows/README.txt \
  >"$folder/README.txt"
sed -e 's/$/\r/' LICENSE >"$folder/LICENSE.txt"
sed -e 's/$/\r/' packaging/windows/THIRD-PARTY-NOTICES.txt >"$folder/THIRD-PARTY-NOTICES.txt"
