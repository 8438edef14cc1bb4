#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds into build/ and runs every test.
# VQ_BUILD_DIR and extra cmake arguments select another build (see .ci/run); VQ_JOBS sets the
# parallel jobs of the build and the tests (default: the processors, at most 4).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${VQ_BUILD_DIR:-$top/build}
jobs=${VQ_JOBS:-$(n=$(nproc); [ "$n" -gt 4 ] && n=4; echo "$n")}
VQ_JOBS=$jobs "$top/scripts/build.sh" "$dir" "$@"
ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
