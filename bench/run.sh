#!/usr/bin/env bash
# Speed benchmark. Builds d88extract (Release), the benchmark images and the
# floor program, then times, alternating, each in a fresh directory after a
# sync:
#   floor      bench/floor.c: reads realistic.d88 once and creates and writes
#              the same directories and files as its extraction, and nothing
#              else
#   tar        GNU tar -x of a tar of that extracted tree (the peer)
#   realistic  d88extract realistic.d88            (numbered directories)
#   crafted-N  d88extract crafted-N.d88 -d          (N filler records a track)
# Each sample is the CPU time (user + system) of that one process, which the
# machine's other work and the file system's journal disturb far less than
# wall-clock time. It prints the medians and the ratios: realistic against
# the floor and against tar, and each crafted image's time per byte written
# against the realistic one's.
#
#   bench/run.sh [--runs N] [--baseline OTHER_D88EXTRACT] [--timeout SECONDS]
#
# --baseline times another build of d88extract on the same images in the same
# rounds (an older commit, say); a run that passes --timeout is cut off and
# shown as a lower bound.
set -euo pipefail
runs=15
baseline=""
timeout_seconds=120
while (($#)); do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    --timeout) timeout_seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--baseline BINARY] [--timeout SECONDS]" >&2; exit 2 ;;
  esac
done

root=$(cd "$(dirname "$0")/.." && pwd)
work="$root/build-bench"
(cd "$root" && cmake --preset bench >/dev/null &&
  cmake --build --preset bench --target d88extract make_bench_images >/dev/null)
cc -O2 -o "$work/floor" "$root/bench/floor.c"
images="$work/images"
mkdir -p "$images"
"$work/tests/make_bench_images" "$images"
tool="$work/d88extract"
scratch="$work/scratch"
rm -rf "$scratch" && mkdir -p "$scratch"

# The tree the baselines make: what the extractor writes for the realistic
# image, as a manifest for the floor and as a tar for tar.
(mkdir -p "$scratch/reference" && cd "$scratch/reference" &&
  "$tool" "$images/realistic.d88" >"$scratch/realistic.report")
(cd "$scratch/reference" &&
  find . -mindepth 1 -type d -printf 'D %P\n' | sort &&
  find . -type f -printf 'F %s %P\n' | sort) >"$scratch/manifest"
tar -cf "$scratch/reference.tar" -C "$scratch/reference" .

# Bytes a run writes, from the SIZE column of its report (files that -d
# overwrites count every time they are written).
bytes_written() {
  awk 'function hex(s,  i, v) {
         v = 0
         for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
         return v
       }
       / SIZE:/ { size = $NF; sub(/^SIZE:/, "", size)
                  # a size of 2^31 or more is negative: nothing was written
                  if (length(size) < 8 || substr(size, 1, 1) < "8") total += hex(size) }
       END { printf "%d\n", total }' "$1"
}

declare -A samples
# time_it NAME COMMAND...: runs in a fresh directory after a sync, and
# appends the process's CPU seconds (user + system). With again_ in front
# of NAME, the directory holds what the same command made before: the
# run replaces an earlier extraction.
time_it() {
  local name=$1
  shift
  rm -rf "$scratch/out" && mkdir "$scratch/out"
  if [[ $name == again_* ]]; then
    (cd "$scratch/out" && "$@" >/dev/null 2>&1) || true
  fi
  sync
  local status=0 cpu
  cd "$scratch/out"
  TIMEFORMAT='%3U %3S'
  { time "$@" >"$scratch/$name.report" 2>/dev/null || status=$?; } 2>"$scratch/time"
  cd "$root"
  cpu=$(awk '{ printf "%.3f", $1 + $2 }' "$scratch/time")
  if ((status == 124)); then cpu=">$cpu"; fi
  samples[$name]+="$cpu "
}

# Every process runs under the same timeout, so that each sample carries the
# same small cost of starting it.
limit() { timeout "$timeout_seconds" "$@"; }

variants=(floor tar again_tar realistic again_realistic crafted-4096 crafted-65534)
[[ -n "$baseline" ]] &&
  variants+=(baseline-realistic again_baseline-realistic baseline-crafted-4096 baseline-crafted-65534)
for ((round = 0; round < runs; round++)); do
  for variant in "${variants[@]}"; do
    case "$variant" in
      floor) time_it floor limit "$work/floor" "$images/realistic.d88" "$scratch/manifest" ;;
      tar | again_tar) time_it "$variant" limit tar -xf "$scratch/reference.tar" ;;
      realistic | again_realistic) time_it "$variant" limit "$tool" "$images/realistic.d88" ;;
      crafted-*) time_it "$variant" limit "$tool" "$images/$variant.d88" -d ;;
      baseline-realistic | again_baseline-realistic)
        time_it "$variant" limit "$baseline" "$images/realistic.d88" ;;
      baseline-crafted-*) time_it "$variant" limit "$baseline" "$images/${variant#baseline-}.d88" -d ;;
    esac
  done
done

median() {
  tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g -t'>' -k2 |
    awk '{ v[NR] = $0 } END { print v[int((NR + 1) / 2)] }'
}
number() { echo "${1#>}"; }
ratio() { awk -v a="$(number "$1")" -v b="$(number "$2")" 'BEGIN { printf "%.2f", a / b }'; }

realistic_bytes=$(bytes_written "$scratch/realistic.report")
floor_median=$(median "${samples[floor]}")
tar_median=$(median "${samples[tar]}")
printf '%-26s %10s %12s %10s %10s\n' run median-cpu-s bytes-written vs-floor vs-tar
printf '%-26s %10s %12s %10s %10s\n' floor "$floor_median" "$realistic_bytes" "" ""
printf '%-26s %10s %12s %10s %10s\n' tar "$tar_median" "$realistic_bytes" \
  "$(ratio "$tar_median" "$floor_median")" ""
printf '%-26s %10s %12s %10s %10s\n' "tar over itself" "$(median "${samples[again_tar]}")" \
  "$realistic_bytes" "$(ratio "$(median "${samples[again_tar]}")" "$floor_median")" ""
for prefix in "" baseline-; do
  [[ -z "$prefix" || -n "$baseline" ]] || continue
  realistic_median=$(median "${samples[${prefix}realistic]}")
  realistic_per_byte=$(awk -v t="$(number "$realistic_median")" -v b="$realistic_bytes" 'BEGIN { print t / b }')
  printf '%-26s %10s %12s %10s %10s\n' "${prefix}realistic" "$realistic_median" "$realistic_bytes" \
    "$(ratio "$realistic_median" "$floor_median")" "$(ratio "$realistic_median" "$tar_median")"
  again_median=$(median "${samples[again_${prefix}realistic]}")
  again_tar_median=$(median "${samples[again_tar]}")
  printf '%-26s %10s %12s %10s %10s\n' "${prefix}realistic over itself" "$again_median" \
    "$realistic_bytes" "$(ratio "$again_median" "$floor_median")" \
    "$(ratio "$again_median" "$again_tar_median")"
  for fillers in 4096 65534; do
    name="${prefix}crafted-$fillers"
    crafted_median=$(median "${samples[$name]}")
    bytes=$(bytes_written "$scratch/crafted-$fillers.report")
    per_byte=$(awk -v t="$(number "$crafted_median")" -v b="$bytes" -v r="$realistic_per_byte" \
      'BEGIN { printf "%.2f", t / b / r }')
    [[ "$crafted_median" == ">"* ]] && per_byte=">$per_byte"
    printf '%-26s %10s %12s %10s\n' "$name" "$crafted_median" "$bytes" "per byte: $per_byte"
  done
done
echo "vs-floor, vs-tar: CPU time against the floor's and tar's on the same tree"
echo "  (over itself: replacing an earlier extraction; vs-tar then against tar doing so);"
echo "crafted: CPU time per byte written against the realistic run's"
echo "samples (CPU s): $(for v in "${variants[@]}"; do printf '%s=[%s] ' "$v" "${samples[$v]% }"; done)"
