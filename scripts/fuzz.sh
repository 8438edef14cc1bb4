#!/bin/sh
# Builds every libFuzzer target (fuzz_*) in build-fuzz with clang and runs each for a bounded
# time, from its seed corpus (fuzz/<folder>/corpus) when it has one. Fails on the first target
# that crashes, leaks or trips a sanitizer.
#
#   scripts/fuzz.sh [seconds per target, default 60]
#
# Needs clang with its fuzzer runtime (Debian: clang and libclang-rt-14-dev or the matching
# version). Crash inputs are kept in build-fuzz/fuzz-artifacts/<target>/. Seeds come from
# fuzz/<folder>/corpus and from what the build makes in build-fuzz/fuzz/<folder>/seeds (the
# wire target's seeds are made from the sample station). Each run prints its executions per
# second and the edges it covered in the code it is aimed at (libFuzzer's -print_coverage).
# Each target checks its code against a model of what it must do (the services host's
# answers, the setup script's report and confinement, the INI readers' values, the wire
# server's answers, fault rules and log), so a run fails on a wrong result, not only on a
# crash; inputs may grow to what each format allows (-max_len below).
set -eu

seconds=${1:-60}
case $seconds in
  ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
# clang and its fuzzer runtime are among the packages that a fresh machine gets here.
"$root/scripts/setup.sh"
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
# The platform library is built whole as well: this clang build is the one that checks the
# lock rules (-Wthread-safety, cmake/Warnings.cmake), whatever the targets link.
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target VQPlatform $targets

status=0
for target in $targets; do
  name=${target#fuzz_}
  work=$build/fuzz-artifacts/$target
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus"
  # The run's own corpus starts from the seeds, so the seeds in the tree stay as they are.
  for seeds in "$root/fuzz/$name/corpus" "$build/fuzz/$name/seeds"; do
    if [ -d "$seeds" ]; then cp "$seeds"/* "$work/corpus/" 2>/dev/null || true; fi
  done
  # Targets make their scratch files under TMPDIR: keep them in the build folder. The INI
  # target works in a memory-backed folder (VQ_FUZZ_SCRATCH) where the machine has one.
  mkdir -p "$work/tmp"
  # A target's dictionary of the words its format knows, when it has one.
  dict=
  if [ -f "$root/fuzz/$name/dictionary" ]; then dict=-dict=$root/fuzz/$name/dictionary; fi
  scratch=
  if [ -d /dev/shm ] && scratch=$(mktemp -d /dev/shm/vqfuzz-XXXXXX 2>/dev/null); then
    export VQ_FUZZ_SCRATCH=$scratch
  else
    scratch=
    unset VQ_FUZZ_SCRATCH
  fi
  # The INI target allocates a few small blocks per lookup and makes dozens of lookups per
  # input: ASan records no allocation stack for them (malloc_context_size=0), which saves
  # about a tenth of its time. Every check stays on, leak detection too; a report then shows
  # where the fault happened but not where its memory was allocated (rerun the kept input
  # with ASAN_OPTIONS=malloc_context_size=30 for that). Options the caller sets win.
  asan=${ASAN_OPTIONS-}
  if [ "$name" = ini ]; then asan=malloc_context_size=0${asan:+:$asan}; fi
  # Inputs long enough for what a target's format allows: scripts of a few dozen lines, runs
  # of requests with names at their limit, and wire frames up to the 1 MiB body limit (the
  # seeds made by the build hold a text of 65,535 units and a body of exactly 1 MiB).
  case $name in
    script|services) max_len=-max_len=4096 ;;
    wire) max_len=-max_len=1049000 ;;
    *) max_len= ;;
  esac
  echo "== $target: $seconds s"
  # shellcheck disable=SC2086
  if ! ASAN_OPTIONS=$asan TMPDIR=$work/tmp "$build/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
      -print_final_stats=1 -print_coverage=1 -artifact_prefix="$work/" $dict $max_len "$work/corpus" >"$work/log.txt" 2>&1; then
    echo "!! $target failed, see $work/log.txt:" >&2
    grep -v -E '^ *(UN)?COVERED' "$work/log.txt" | tail -n 40 >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' "$work/log.txt" || true
    # Edges covered in the sources the target is aimed at, summed over their functions.
    case $name in
      wire) aims="sim/server/Dispatcher.cpp sim/server/CConnection.cpp wire/WireFormat.cpp" ;;
      ini) aims=common/CIniFile.cpp ;;
      script) aims="service/CSetupScript.cpp service/ScriptFileCommands.cpp" ;;
      services) aims="sim/host/ServiceSlot.cpp sim/host/ServiceHost.cpp sim/host/RequestHandler.cpp" ;;
      *) aims= ;;
    esac
    for aim in $aims; do
      grep -E '^(UN)?COVERED_FUNC: .*'"$aim"':' "$work/log.txt" |
        sed -E 's/.* edges: ([0-9]+)\/([0-9]+) .*/\1 \2/' |
        awk -v aim="$aim" '{ c += $1; t += $2; n++ }
          END { if (t > 0) printf "coverage of %s: %d of %d edges (%.0f %%) in %d functions\n", aim, c, t, 100 * c / t, n }'
    done
  fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
done
exit $status
