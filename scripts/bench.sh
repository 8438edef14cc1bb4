#!/usr/bin/env bash
# Benchmark of VQExtract against the server stand-in (not part of the test run).
#
# Generates a large station (at full size 16 ports, 16 ZigBee devices, 8 grades with 8 prices,
# 32 tanks, 64 pumps with 8 hoses each, 64 sensors, 999 products, 99 attendants, 999 card
# clients) at a quarter, half and full size, and for each size runs an EXPORT of it and an
# IMPORT of that export into an empty server, both on loopback. Prints for each run:
#   wall    best wall time of VQBENCH_RUNS runs (default 3) of VQExtract
#   calls   library calls that reached the server (counted from vqserver --log in a run of
#           its own, so that the timed runs do not pay for the log)
#   peak    peak resident memory of VQExtract (the child's getrusage, through wait4)
#   floor   the same number of minimal request/response exchanges over one loopback TCP
#           connection, measured in this run (best of VQBENCH_RUNS)
#   ratio   wall / floor
#
# Builds first with scripts/build.sh into build/ (VQ_BUILD_DIR chooses another folder;
# VQ_SKIP_BUILD=1 uses an existing build as it is);
# the benchmark's own programs (bench/) come from that build or are built beside it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VQ_BUILD_DIR:-$top/build}
bin=$build/bin
bench=$bin
runs=${VQBENCH_RUNS:-3}
source_address=127.0.6.1
target_address=127.0.6.2
floor_address=127.0.6.3

# scripts/build.sh installs what is missing and builds (a no-op when the build is current).
if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ ! -x "$bin/VQExtract" ] || [ ! -x "$bin/vqserver" ]; then
  "$top/scripts/build.sh" "$build"
fi
# The benchmark's programs: from the project build when it has the bench/ folder, otherwise
# built on their own beside it.
if [ ! -x "$bench/vqbench_station" ] || [ ! -x "$bench/vqbench_floor" ] ||
   [ ! -x "$bench/vqbench_run" ]; then
  bench=$build/vqbench
  cmake -S "$top/bench" -B "$bench" -G Ninja >/dev/null
  cmake --build "$bench" >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vqbench-XXXXXX")
export VQ_ROOT=$work/device
mkdir -p "$VQ_ROOT"

server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# start_server ADDRESS LOGFILE OPTIONS...: vqserver, once it listens.
start_server() {
  local address=$1 log=$2
  shift 2
  local ready=$work/ready-$address
  rm -f "$ready"
  "$bin/vqserver" --listen "$address" --ready-file "$ready" "$@" >/dev/null 2>"$log" &
  server_pid=$!
  for _ in $(seq 1 400); do
    if [ -s "$ready" ]; then return 0; fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "vqserver on $address did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "vqserver on $address did not get ready" >&2
  exit 1
}

# measure PROGRAM ARGS...: runs it under vqbench_run; sets wall and peak.
measure() {
  local report
  report=$("$bench/vqbench_run" "$@" 2>&1 >/dev/null | tail -1)
  case "$report" in
    exit=0\ *) ;;
    *) echo "run failed: $* ($report)" >&2; exit 1 ;;
  esac
  wall=$(sed -E 's/.*wall=([0-9.]+).*/\1/' <<<"$report")
  peak=$(sed -E 's/.*maxrss_kb=([0-9]+).*/\1/' <<<"$report")
}

# The calls a server served, from its --log file.
count_calls() {
  grep -cE '^vqserver: client [0-9]+: [A-Za-z0-9]+\(' "$1" || true
}

best() { sort -g | head -1; }
largest() { sort -g | tail -1; }

floor_of() {
  local calls=$1
  for _ in $(seq 1 "$runs"); do
    "$bench/vqbench_floor" "$calls" "$floor_address" | awk '{ print $2 }'
  done | best
}

print_row() {
  local size=$1 op=$2 wall=$3 calls=$4 peak=$5 floor=$6
  local ratio
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN { if (f > 0) printf "%.1f", w / f; else print "-" }')
  printf '%-8s %-7s %9.3f %8d %9d %9.4f %7s\n' "$size" "$op" "$wall" "$calls" "$peak" "$floor" "$ratio"
}

echo "Cores: $(nproc)"
echo "Runs per figure: $runs (best wall time, largest peak memory)"
printf '%-8s %-7s %9s %8s %9s %9s %7s\n' size op wall_s calls peak_kB floor_s ratio

for scale in 0.25 0.5 1; do
  case $scale in 0.25) size=quarter ;; 0.5) size=half ;; *) size=full ;; esac
  station=$work/station-$scale.txt
  exported=$work/export-$scale.ini
  "$bench/vqbench_station" "$scale" >"$station"

  # EXPORT: timed runs against one server, then one counted run with the call log on.
  start_server "$source_address" "$work/source.log" --state "$station"
  walls=() peaks=()
  for _ in $(seq 1 "$runs"); do
    measure "$bin/VQExtract" export "$exported" "$source_address"
    walls+=("$wall") peaks+=("$peak")
  done
  stop_server
  start_server "$source_address" "$work/source-counted.log" --state "$station" --log
  "$bin/VQExtract" export "$work/export-counted.ini" "$source_address" >/dev/null
  stop_server
  calls=$(count_calls "$work/source-counted.log")
  print_row "$size" export "$(printf '%s\n' "${walls[@]}" | best)" "$calls" \
    "$(printf '%s\n' "${peaks[@]}" | largest)" "$(floor_of "$calls")"

  # IMPORT of that export, each run into a fresh empty server.
  walls=() peaks=()
  for _ in $(seq 1 "$runs"); do
    start_server "$target_address" "$work/target.log" --empty
    measure "$bin/VQExtract" import "$exported" "$target_address"
    walls+=("$wall") peaks+=("$peak")
    stop_server
  done
  start_server "$target_address" "$work/target-counted.log" --empty --log
  "$bin/VQExtract" import "$exported" "$target_address" >/dev/null
  stop_server
  calls=$(count_calls "$work/target-counted.log")
  print_row "$size" import "$(printf '%s\n' "${walls[@]}" | best)" "$calls" \
    "$(printf '%s\n' "${peaks[@]}" | largest)" "$(floor_of "$calls")"
done
