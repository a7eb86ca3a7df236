#!/usr/bin/env bash
# Builds the browser's d88extract into build-web/ and tests it:
#   build-web/d88extract.mjs   the ES module (createExtractor), for node and browsers
#   build-web/d88extract.html  the page, one self-contained file
# then compares the module with the native program on the test suite's
# images and corpora, byte for byte, streams an output of 1.25 GiB through
# it, and drives the page in headless Chromium from file://, saving
# screenshots in build-web/ (page-en-1366.png, page-ja-390.png, ...,
# keyboard-focus.png); last, prints the time of the module's listing run
# (what the page shows its table after; the files' data follow in a second
# run) in node and in Chromium against the native program's -l on the
# realistic and the crafted image, and fails where either is over 3 times it.
#   scripts/web-build.sh
# Needs Debian's emscripten and chromium, a Japanese font for the Japanese
# page's screenshots, and node with npm (the machine's); installs what is
# missing (as root), and the pinned npm packages of web/ (fflate,
# playwright-core, axe-core: no browser is downloaded).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

missing=()
for package in emscripten chromium fonts-ipafont-gothic; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
(cd web && npm ci --no-audit --no-fund --loglevel=error)
# Debian's emscripten runs its JavaScript tools with node, which must find
# Debian's own node packages (acorn) whichever node this is.
export NODE_PATH=/usr/share/nodejs

echo "== native build (the reference)"
cmake --preset default >/dev/null
cmake --build --preset default --target d88extract make_bench_images make_web_images >/dev/null
images=build/web-test-images
mkdir -p "$images"
build/tests/make_bench_images "$images" >/dev/null
build/tests/make_web_images "$images" >/dev/null

echo "== WebAssembly build (build-web/)"
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j2
ls -l build-web/d88extract.mjs build-web/d88extract.html

echo "== the module against the native program"
node web/test/module-test.mjs build-web build/d88extract \
  samples/sample.d88 "$images/hostile.d88" "$images/crafted-4096.d88" \
  tests/fuzz/corpus tests/fuzz/index_corpus tests/fuzz/regressions
node web/test/archive-test.mjs samples/sample.d88

echo "== the page in Chromium"
node web/test/browser-test.mjs build-web build/d88extract samples/sample.d88 \
  "$images/hostile.d88" "$images/realistic.d88" "$images/crafted-4096.d88" \
  "$images/crafted-65534.d88"
node web/test/archive-browser-test.mjs build-web build/d88extract samples/sample.d88 "$images/hostile.d88"

echo "== the module's time against the native program's (medians, ms)"
# In node and in Chromium, the module's listing run must take at most 3
# times what the native program takes to list the same image (a process).
node web/test/timing-table.mjs build-web 3 \
  build/d88extract "$images/realistic.d88" "$images/crafted-4096.d88"

echo "== the Debian package carries the page"
ctest --test-dir build -R packaging_deb --output-on-failure
