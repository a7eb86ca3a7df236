#!/usr/bin/env bash
# The platform's headers are included in host/ and tests/support/ only: the
# D88 reader, the extraction, the command line, the other tests and the fuzz
# targets are standard C++. (Includes across the layers fail the build
# itself: see the top CMakeLists.txt.)
set -euo pipefail
root=$1
platform='<(windows\.h|unistd\.h|fcntl\.h|io\.h|shellapi\.h|sys/[a-z_]+\.h|dirent\.h|signal\.h|fuse[0-9a-z_/]*\.h)>'
found=$(cd "$root" && grep -rnE "^\s*#\s*include\s*$platform" \
  image extract cli tests/unit tests/e2e tests/fuzz bench/*.cc 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "platform headers outside host/ and tests/support/:"
  echo "$found"
  exit 1
fi
echo "no platform header outside host/ and tests/support/"
