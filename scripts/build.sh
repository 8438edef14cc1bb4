#!/usr/bin/env bash
# Installs what is missing, then builds the project into build/ (or the folder given).
# Extra arguments after the folder go to cmake's configure step (e.g. -DVQ_SANITIZE=address).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
dir=${1:-$top/build}
shift || true
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
