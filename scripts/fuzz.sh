#!/bin/sh
# Builds every libFuzzer target (fuzz_*) in build-fuzz with clang and runs each for a bounded
# time, from its seed corpus (fuzz/<folder>/corpus) when it has one. Fails on the first target
# that crashes, leaks or trips a sanitizer.
#
#   scripts/fuzz.sh [seconds per target, default 60]
#
# Needs clang with its fuzzer runtime (Debian: clang and libclang-rt-14-dev or the matching
# version). Crash inputs are kept in build-fuzz/fuzz-artifacts/<target>/.
set -eu

seconds=${1:-60}
case $seconds in
  ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
jobs=${FUZZ_BUILD_JOBS:-4}

# A build folder made earlier keeps its generator; a new one uses Ninja when there is one.
generator=
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator="-G Ninja"; fi
# shellcheck disable=SC2086
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$root" -B "$build" $generator \
  -DVQ_FUZZ=ON -DVQ_SANITIZE=address
# Target names as Ninja ("fuzz_x: phony") or Make ("... fuzz_x") list them.
targets=$(cmake --build "$build" --target help |
  sed -n -e 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' -e 's/^\.\.\. \(fuzz_[A-Za-z0-9_]*\)$/\1/p' | sort -u)
if [ -z "$targets" ]; then
  echo "no fuzz_* targets found" >&2
  exit 1
fi
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

status=0
for target in $targets; do
  name=${target#fuzz_}
  work=$build/fuzz-artifacts/$target
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus"
  # The run's own corpus starts from the seeds, so the seeds in the tree stay as they are.
  seeds=$root/fuzz/$name/corpus
  if [ -d "$seeds" ]; then cp "$seeds"/* "$work/corpus/" 2>/dev/null || true; fi
  # Targets make their scratch files under TMPDIR: keep them in the build folder.
  mkdir -p "$work/tmp"
  # A target's dictionary of the words its format knows, when it has one.
  dict=
  if [ -f "$root/fuzz/$name/dictionary" ]; then dict=-dict=$root/fuzz/$name/dictionary; fi
  echo "== $target: $seconds s"
  # shellcheck disable=SC2086
  if ! TMPDIR=$work/tmp "$build/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$work/" $dict "$work/corpus" >"$work/log.txt" 2>&1; then
    echo "!! $target failed, see $work/log.txt:" >&2
    tail -n 40 "$work/log.txt" >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units|INFO: -max_total_time)' "$work/log.txt" || true
  fi
done
exit $status
