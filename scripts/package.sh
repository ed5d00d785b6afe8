#!/usr/bin/env bash
# The release step: builds what a user installs and writes it to dist/.
#   dist/norvale_<version>-1_<arch>.deb   the Debian package (Release build, stripped binaries)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
mkdir -p dist

echo "== Debian package"
build=build-package
# Debian's hardening flags (PIE, full RELRO, bind-now, fortified functions, stack protector).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# A fresh build folder, so that no option or flag from an earlier run leaks into the release.
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DNORVALE_BUILD_TESTS=OFF -DNORVALE_WERROR=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
# Only what the package holds; the benchmark and fuzz tools are no part of it.
cmake --build "$build" -j "$jobs" --target norvale norvale-cli man debian_changelog
(cd "$build" && cpack -G DEB)
deb=$(find "$build" -maxdepth 1 -name 'norvale_*.deb' -print -quit)
rm -f dist/norvale_*.deb
cp "$deb" dist/
echo "wrote dist/$(basename "$deb")"

# The Windows zips are written here.
