#!/usr/bin/env bash
# Sets everything up and runs every test: a warnings-as-errors GCC build, then a Clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, plus a short libFuzzer run, then the Debian package
# built, validated, installed into an empty root, run and purged; then the Windows builds (x64 tested
# under wine, x86 compiled and linked) and a 32-bit Linux build whose suites run under qemu-i386.
# The configurations are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

# Each stage prints its time when the next one starts, and all of them at the end.
stage_name="" stage_start=$SECONDS run_start=$SECONDS times=""
stage() {
  if [ -n "$stage_name" ]; then
    times+=$(printf '%6ds  %s' $((SECONDS - stage_start)) "$stage_name")$'\n'
  fi
  stage_name=$1 stage_start=$SECONDS
  [ -z "$1" ] || echo "== $1"
}

stage "Installing what the build and tests need"
bash scripts/install-deps.sh

# A machine that sets no locale runs in ASCII: wine then cannot name a file outside it, and man
# cannot render the manual's "…". The tests are of the program, not of those, so they run in UTF-8.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;; *) export LC_ALL=C.UTF-8 ;; esac

stage "GCC, warnings as errors: the release build with Debian's hardening flags, which the package takes"
(
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CXXFLAGS LDFLAGS
  cmake --preset gcc
)
cmake --build build-test-gcc -j "$jobs"
ctest --test-dir build-test-gcc --output-on-failure -j "$jobs"

stage "Clang, AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build build-test-asan -j "$jobs"
ctest --test-dir build-test-asan --output-on-failure -j "$jobs"

stage "libFuzzer, a short run seeded with the crafted samples"
cmake --preset fuzz
cmake --build build-test-fuzz -j "$jobs" --target fuzz_trim fuzz_ciff fuzz_card fuzz_raw
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for target in fuzz_trim fuzz_ciff fuzz_card fuzz_raw; do
  mkdir -p "$corpus/$target"
  ./build-test-fuzz/fuzz/$target -max_total_time="${NORVALE_FUZZ_SECONDS:-30}" -print_final_stats=1 \
    "$corpus/$target" ../shared/samples/fuzz
done

stage "Debian package"
bash scripts/test-package.sh build-test-gcc


stage "Windows x64 (mingw-w64), warnings as errors; the suites and the window under wine"
cmake --preset win64
cmake --build build-test-win64 -j "$jobs"
# Each case is a wine process of its own, and now and then one loses its connection to the wine
# server before any test code runs ("wine client error:0: recvmsg: Connection reset by peer").
# A case that fails is run once more; one that fails twice fails the stage.
ctest --test-dir build-test-win64 --output-on-failure -j "$jobs" --repeat until-pass:2
# The console started from a shell as a user would: a Japanese name, the copy compared with the
# sample byte for byte (scripts/package.sh runs the same check on the zip's exe).
bash scripts/check-windows-cli.sh build-test-win64/cli/norvale-cli.exe build-test-win64/wineprefix
# The PE flags, imports and resources of both exes (scripts/package.sh checks the release ones).
bash scripts/check-windows-pe.sh build-test-win64/cli/norvale-cli.exe build-test-win64/ui/norvale.exe
# The installer of these exes, checked and installed under wine as scripts/package.sh does with the
# release's: the PATH, an upgrade, a refused downgrade, the removal, a folder of the user's.
version=$(sed -n 's/^project(Norvale VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
msi_stage=build-test-win64/msi-stage
rm -rf "$msi_stage"
mkdir -p "$msi_stage"
cp build-test-win64/cli/norvale-cli.exe build-test-win64/ui/norvale.exe "$msi_stage"
bash scripts/windows-texts.sh "$msi_stage" "$version" x86_64
bash scripts/build-windows-msi.sh "$msi_stage" x64 "$version" build-test-win64/norvale.msi
bash scripts/check-windows-msi.sh build-test-win64/norvale.msi "$msi_stage" "$version"

stage "Windows x86 (mingw-w64), compiled and linked with warnings as errors (32-bit code cannot run here)"
cmake --preset win32
cmake --build build-test-win32 -j "$jobs" --target norvale norvale-cli
bash scripts/check-windows-pe.sh build-test-win32/cli/norvale-cli.exe build-test-win32/ui/norvale.exe

stage "Linux x86 (g++ -m32), warnings as errors; the suites under qemu-i386 (size and offset faults)"
cmake --preset linux32
cmake --build build-test-linux32 -j "$jobs"
ctest --test-dir build-test-linux32 --output-on-failure -j "$jobs"
stage ""
printf '== Stage times\n%s%6ds  in all\n' "$times" $((SECONDS - run_start))
