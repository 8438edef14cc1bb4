#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds into build/ and runs every test.
# VQ_BUILD_DIR and extra cmake arguments select another build (see .ci/run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${VQ_BUILD_DIR:-$top/build}
"$top/scripts/build.sh" "$dir" "$@"
ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 600
