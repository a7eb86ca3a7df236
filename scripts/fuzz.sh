#!/usr/bin/env bash
# Fuzzes one target with libFuzzer for a given time.
#   scripts/fuzz.sh [SECONDS] [TARGET] [more libFuzzer flags...]
# TARGET is extract (the default: the whole extraction in memory), index
# (the track index against the walk it stands for), read_error (the
# extraction with chosen bytes unreadable, against the same with every byte
# read), extract_fs (the whole command through the real file system, slow) or
# archive (an archive of images, read through libarchive, written in memory).
# Builds build-fuzz/ with clang (fuzzer, address and undefined sanitizers),
# grows build-fuzz/corpus-TARGET from the checked-in seeds, and leaves any
# crash, leak or timeout in build-fuzz/findings-TARGET/. A finding becomes a
# regression fixture by copying it into tests/fuzz/regressions/ under a name
# that says what it shows; ctest then replays it through every target in
# every build.
set -euo pipefail
seconds=${1:-60}
target=${2:-extract}
shift 2 || shift $#
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seeds=("$root/tests/fuzz/corpus")
case "$target" in
  extract | extract_fs) ;;
  index) seeds+=("$root/tests/fuzz/index_corpus") ;;
  read_error) seeds+=("$root/tests/fuzz/read_error_corpus") ;;
  archive) seeds=("$root/tests/fuzz/archive_corpus") ;;
  *) echo "unknown target: $target (extract, index, read_error, extract_fs or archive)" >&2; exit 2 ;;
esac

(cd "$root" && cmake --preset fuzz >/dev/null &&
  cmake --build --preset fuzz --target "${target}_fuzzer" >/dev/null)
mkdir -p "$build/corpus-$target" "$build/findings-$target"
exec "$build/tests/fuzz/${target}_fuzzer" "$build/corpus-$target" "${seeds[@]}" \
  -dict="$root/tests/fuzz/d88.dict" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$build/findings-$target/" \
  -print_final_stats=1 "$@"
