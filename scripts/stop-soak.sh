#!/usr/bin/env bash
# Stops runs of d88extract at random moments with SIGINT, SIGTERM, SIGHUP and
# SIGKILL, ROUNDS times each, over a good earlier extraction and in an empty
# directory, on the 4,096-file realistic image, and counts what they left:
# earlier copies missing, files empty or damaged, and stray temporaries.
#   scripts/stop-soak.sh [ROUNDS] [OTHER_D88EXTRACT]
# The second argument measures another build (an older commit) instead.
# Every build runs the same test with a few rounds (StoppedRunTest).
set -euo pipefail
rounds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default --target d88_tests d88extract >/dev/null
export D88_STOP_ROUNDS=$rounds
if [ $# -ge 2 ]; then export D88EXTRACT_BINARY=$(realpath "$2"); fi
exec build/tests/d88_tests --gtest_filter='StoppedRunTest.*'
