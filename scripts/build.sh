#!/usr/bin/env bash
# Installs what is missing, then builds the project.
#
#   scripts/build.sh [folder] [cmake options...]
#
# The folder is optional (default build/); an argument that begins with "-" is an option, so
# `scripts/build.sh -DVQ_SANITIZE=address` builds into build/ with that option, and
# `scripts/build.sh build-asan -DVQ_SANITIZE=address` into build-asan/. Options go to cmake's
# configure step. VQ_JOBS sets the parallel jobs (default: the processors, at most 4, since the
# machines are shared).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
dir=$top/build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  dir=$1
  shift
fi
jobs=${VQ_JOBS:-$(n=$(nproc); [ "$n" -gt 4 ] && n=4; echo "$n")}
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
