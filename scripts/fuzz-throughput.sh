#!/usr/bin/env bash
# Executions per second of the two whole-extraction fuzz targets on the same
# inputs, in one run: extract (in memory) against extract_fs (through the real
# file system, as the only target once did).
#   scripts/fuzz-throughput.sh [--baseline OTHER_EXTRACT_FUZZER] [ROUNDS] [CORPUS_DIR...]
# Each round runs every input once through each target, alternating; a
# target's rate is inputs per second of its CPU time (user + system), less
# the time the same process takes with no input at all (starting, and
# loading the sanitizers), the median of the rounds. The inputs default to the checked-in seeds plus
# build-fuzz/corpus-extract, as scripts/fuzz.sh left it. --baseline times a
# libFuzzer binary of another commit's whole-extraction target in the same
# rounds.
set -euo pipefail
baseline=""
if [[ "${1:-}" == --baseline ]]; then
  baseline=$(realpath "$2")
  shift 2
fi
rounds=${1:-5}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
dirs=("$@")
((${#dirs[@]})) || dirs=("$root/tests/fuzz/corpus" "$build/corpus-extract")

(cd "$root" && cmake --preset fuzz >/dev/null &&
  cmake --build --preset fuzz --target extract_fuzzer extract_fs_fuzzer >/dev/null)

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
  local binary="$build/tests/fuzz/$1_fuzzer"
  [[ "$1" == baseline ]] && binary=$baseline
  { time "$binary" -runs=0 "$2" >/dev/null 2>&1; } 2>"$inputs.time"
  awk '{ printf "%.3f", $1 + $2 }' "$inputs.time"
}
targets=(extract_fs extract)
[[ -n "$baseline" ]] && targets=(baseline "${targets[@]}")
declare -A samples
for ((round = 0; round < rounds; round++)); do
  for target in "${targets[@]}"; do
    all=$(cpu "$target" "$inputs")
    none=$(cpu "$target" "$empty")
    samples[$target]+="$(awk -v n="$count" -v a="$all" -v b="$none" 'BEGIN { printf "%.1f", n / (a - b) }') "
  done
done
median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'; }
memory=$(median "${samples[extract]}")
printf '%-12s %12s %18s\n' target "inputs/cpu-s" "extract against it"
for target in "${targets[@]}"; do
  rate=$(median "${samples[$target]}")
  printf '%-12s %12s %18s\n' "$target" "$rate" "$(awk -v a="$memory" -v b="$rate" 'BEGIN { printf "%.1f", a / b }')"
done
echo "samples: $(for t in "${targets[@]}"; do printf '%s=[%s] ' "$t" "${samples[$t]% }"; done)"

# The same targets fuzzing, as scripts/fuzz.sh runs them: each for 60 s from
# the checked-in seeds into a scratch corpus of its own, one after the other;
# libFuzzer's own executions per second.
echo "fuzzing 60 s each from the seeds:"
for target in "${targets[@]}"; do
  binary="$build/tests/fuzz/${target}_fuzzer"
  [[ "$target" == baseline ]] && binary=$baseline
  scratch=$(mktemp -d)
  rate=$("$binary" "$scratch" "$root/tests/fuzz/corpus" -dict="$root/tests/fuzz/d88.dict" \
    -max_total_time=60 -max_len=65536 -print_final_stats=1 2>&1 |
    awk '/stat::average_exec_per_sec/ { print $2 }')
  rm -rf "$scratch"
  printf '%-12s %12s exec/s\n' "$target" "$rate"
done
