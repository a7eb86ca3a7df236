#!/usr/bin/env bash
# Executions per second of the two whole-extraction fuzz targets on the same
# inputs, in one run: extract (in memory) against extract_fs (through the real
# file system, as the only target once did).
#   scripts/fuzz-throughput.sh [ROUNDS] [CORPUS_DIR...]
# Each round runs every input once through each target, alternating; a
# target's rate is inputs per second of its CPU time (user + system), less
# the time the same process takes with no input at all (starting, and
# loading the sanitizers), the median of the rounds. The inputs default to the checked-in seeds plus
# build-fuzz/corpus-extract, as scripts/fuzz.sh left it.
set -euo pipefail
rounds=${1:-5}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
dirs=("$@")
((${#dirs[@]})) || dirs=("$root/tests/fuzz/corpus" "$build/corpus-extract")

CXX=clang++ cmake -S "$root" -B "$build" -DD88_FUZZ=ON -DD88_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target extract_fuzzer extract_fs_fuzzer >/dev/null

# One snapshot of the inputs, so that both targets run the same ones.
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
for dir in "${dirs[@]}"; do
  [[ -d "$dir" ]] && find "$dir" -maxdepth 1 -type f ! -name '.*' -exec cp -t "$inputs" {} +
done
count=$(find "$inputs" -type f | wc -l)
echo "inputs: $count"

empty=$(mktemp -d)
trap 'rm -rf "$inputs" "$empty" "$inputs.time"' EXIT
# CPU seconds of one run of TARGET over DIR; -runs=0: each input once, no
# mutation.
cpu() {
  sync
  TIMEFORMAT='%3U %3S'
  { time "$build/tests/fuzz/$1_fuzzer" -runs=0 "$2" >/dev/null 2>&1; } 2>"$inputs.time"
  awk '{ printf "%.3f", $1 + $2 }' "$inputs.time"
}
declare -A samples
for ((round = 0; round < rounds; round++)); do
  for target in extract_fs extract; do
    all=$(cpu "$target" "$inputs")
    none=$(cpu "$target" "$empty")
    samples[$target]+="$(awk -v n="$count" -v a="$all" -v b="$none" 'BEGIN { printf "%.1f", n / (a - b) }') "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
fs=$(median "${samples[extract_fs]}")
memory=$(median "${samples[extract]}")
printf '%-12s %12s\n' target "inputs/cpu-s"
printf '%-12s %12s\n' extract_fs "$fs" extract "$memory"
awk -v a="$memory" -v b="$fs" 'BEGIN { printf "extract against extract_fs: %.1f times\n", a / b }'
echo "samples: extract_fs=[${samples[extract_fs]% }] extract=[${samples[extract]% }]"
