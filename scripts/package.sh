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
if [ "${1:-}" = "--deb-from" ]; then
  # The tests' release build, configured with these flags (scripts/test.sh): its programs are the
  # ones the suites just ran, so the package holds what was tested, and it is not built twice.
  build=${2:?--deb-from takes a build folder}
  grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"
  grep -q -- '-fstack-protector-strong' "$build/CMakeCache.txt"
else
  # A fresh build folder, so that no option or flag from an earlier run leaks into the release.
  rm -rf "$build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DNORVALE_BUILD_TESTS=OFF -DNORVALE_WERROR=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
fi
# Only what the package holds; the benchmark and fuzz tools are no part of it.
cmake --build "$build" -j "$jobs" --target norvale norvale-cli man debian_changelog
(cd "$build" && cpack -G DEB)
deb=$(find "$build" -maxdepth 1 -name 'norvale_*.deb' -print -quit)
rm -f dist/norvale_*.deb
cp "$deb" dist/
echo "wrote dist/$(basename "$deb")"

# With --deb-only or --deb-from (the package test) it stops here; otherwise the Windows editions follow:
#   dist/norvale-<version>-win32.zip    32-bit Windows (i686), self-contained exes
#   dist/norvale-<version>-win64.zip    64-bit Windows (x86_64)
#   dist/norvale-<version>-win32.msi    the same as per-user installers (msitools' wixl)
#   dist/norvale-<version>-win64.msi
#   dist/SHA256SUMS                     the SHA-256 sums of every file in dist/
#   dist/winget/                        the winget manifest of this version
if [ "${1:-}" = "--deb-only" ] || [ "${1:-}" = "--deb-from" ]; then exit 0; fi
# The Debian hardening flags above are for the host compiler, not for the mingw-w64 builds.
unset CXXFLAGS LDFLAGS
version=$(sed -n 's/^project(Norvale VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for edition in win32:i686:x86 win64:x86_64:x64; do
  IFS=: read -r name arch msi_arch <<<"$edition"
  echo "== Windows $arch"
  build=build-package-$name
  rm -rf "$build"
  cmake -S . -B "$build" -G Ninja --toolchain "cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DNORVALE_BUILD_TESTS=OFF -DNORVALE_WERROR=ON
  exes=(norvale norvale-cli)
  cmake --build "$build" -j "$jobs" --target "${exes[@]}"

  stage="$build/norvale-$version-$name"
  mkdir -p "$stage"
  for exe in "${exes[@]}"; do
    file=$(find "$build" -name "$exe.exe" -not -path "$stage/*" -print -quit)
    # With its symbols, the exe shows the stack protector and fortified calls linked in.
    bash scripts/check-windows-pe.sh "$file"
    "$arch-w64-mingw32-strip" -o "$stage/$exe.exe" "$file"
  done
  # What ships: only Windows' own DLLs imported, ASLR, DEP, large addresses, the resources.
  bash scripts/check-windows-pe.sh "$stage"/*.exe
  bash scripts/windows-texts.sh "$stage" "$version" "$arch"
  zip="dist/norvale-$version-$name.zip"
  rm -f "$zip"
  (cd "$build" && zip -q -X -r "../$zip" "norvale-$version-$name")

  # The zip as a user gets it: both exes, the read-me, the licence and the third-party notices in
  # one folder.
  listing=$(unzip -Z1 "$zip")
  for file in norvale.exe norvale-cli.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    if ! grep -qxF "norvale-$version-$name/$file" <<<"$listing"; then
      echo "$zip lacks $file" >&2
      exit 1
    fi
  done
  # 64-bit code runs here under wine: the console from the zip trims a real file with a
  # Japanese name byte-exactly.
  if [ "$arch" = x86_64 ]; then
    unpacked=$(mktemp -d)
    unzip -q "$zip" -d "$unpacked"
    checked=0
    bash scripts/check-windows-cli.sh "$unpacked/norvale-$version-$name/norvale-cli.exe" ||
      checked=$?
    rm -rf "$unpacked"
    if [ "$checked" -ne 0 ]; then exit 1; fi
  fi
  echo "wrote $zip"

  # The installer holds the zip's files; its check installs the 64-bit one under wine.
  msi="dist/norvale-$version-$name.msi"
  bash scripts/build-windows-msi.sh "$stage" "$msi_arch" "$version" "$msi"
  bash scripts/check-windows-msi.sh "$msi" "$stage" "$version"
  echo "wrote $msi"
done

# The sums a user checks a download against (the read-me says how), and the winget manifest,
# whose installers are named by their sums.
(cd dist && rm -f SHA256SUMS && sha256sum -- *.deb *.zip *.msi >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
rm -rf dist/winget
mkdir -p dist/winget
sum_of() { sed -n "s/^\([0-9a-f]*\)  $1\$/\1/p" dist/SHA256SUMS | tr a-f A-F; }
# Each build of an MSI has a product code of its own.
product_code_of() { msiinfo export "dist/$1" Property | sed -n 's/^ProductCode\t\({[-0-9A-F]*}\)\r\?$/\1/p'; }
msi_version=$(msiinfo export "dist/norvale-$version-win64.msi" Property | sed -n 's/^ProductVersion\t\([0-9.]*\)\r\?$/\1/p')
for file in packaging/windows/winget/*.yaml; do
  sed -e "s/@VERSION@/$version/g" -e "s/@MSI_VERSION@/$msi_version/" \
    -e "s/@SHA256_WIN64@/$(sum_of "norvale-$version-win64.msi")/" \
    -e "s/@SHA256_WIN32@/$(sum_of "norvale-$version-win32.msi")/" \
    -e "s/@PRODUCTCODE_WIN64@/$(product_code_of "norvale-$version-win64.msi")/" \
    -e "s/@PRODUCTCODE_WIN32@/$(product_code_of "norvale-$version-win32.msi")/" \
    "$file" >"dist/winget/$(basename "$file")"
done
if grep -q '@[A-Z0-9_]*@\|: ""' dist/winget/*.yaml; then
  echo "the winget manifest has a placeholder or an empty value left" >&2
  exit 1
fi
echo "wrote dist/SHA256SUMS and dist/winget/"
