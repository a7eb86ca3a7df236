#!/usr/bin/env bash
# Cross-builds d88extract.exe with MinGW-w64 into build-win/ and runs the
# whole test suite under Wine.
#   scripts/windows-build.sh
# Needs Debian's g++-mingw-w64-x86-64-posix, wine and wine64, and
# GoogleTest's sources in /usr/src/googletest (libgtest-dev): no MinGW build
# of GoogleTest is packaged, so it is built here once, into build-win-gtest/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
gtest_build="$root/build-win-gtest"
gtest_prefix="$gtest_build/install"

if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for MinGW-w64"
  cmake -S /usr/src/googletest -B "$gtest_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$gtest_build" -j2 >/dev/null
  cmake --install "$gtest_build" >/dev/null
fi

# Without these Wine prints its own diagnostics into every captured stream,
# and in the C locale it cannot create file names outside ASCII. The build
# runs Wine too: test discovery lists each suite's tests through it.
export WINEDEBUG=-all LC_ALL=C.UTF-8
# A persistent wineserver, and the prefix made before anything runs:
# otherwise every test waits for Wine's helper processes, and ctest can hang.
wineserver -p >/dev/null 2>&1 || true
trap 'wineserver -k || true' EXIT
wineboot -i >/dev/null 2>&1 || true

echo "== cross-build (build-win/d88extract.exe)"
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows

echo "== tests under Wine"
# Wine itself now and then fails to start a process while the machine is
# busy (CreateProcessW failed, seen once in many runs, in a test that passes
# alone every time): a test that fails is run once more, and its first
# failure stays in the log.
ctest --preset windows --repeat until-pass:2

echo "== package (build-win/d88extract-*-win64.zip)"
(cd "$root/build-win" && cpack -G ZIP >/dev/null)
zip=$(ls "$root"/build-win/d88extract-*-win64.zip)
listing=$(cmake -E tar tf "$zip")
echo "$listing"
shipped=(d88extract.exe README.md LICENSE)
# The browser's page, once scripts/web-build.sh has built it.
[ -f "$root/build-web/d88extract.html" ] && shipped+=(d88extract.html)
for file in "${shipped[@]}"; do
  grep -q "/$file\$" <<<"$listing" || { echo "missing from the package: $file"; exit 1; }
done
