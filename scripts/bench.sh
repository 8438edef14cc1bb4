#!/usr/bin/env bash
# Benchmark of VQExtract against the server stand-in (not part of the test run).
#
# Generates a station at each scale of VQBENCH_SCALES (default 0.25 0.5 1 2 4; at full size 16
# ports, 16 ZigBee devices, 8 grades with 8 prices, 32 tanks, 64 pumps with 8 hoses each,
# 64 sensors, 999 products, 99 attendants, 999 card clients; other scales multiply the
# counts) and for each runs an EXPORT of it and an IMPORT of that export into an empty server,
# both on loopback. Prints for each run:
#   wall    best wall time of VQBENCH_RUNS runs (default 3) of VQExtract
#   calls   library calls that reached the server (counted from vqserver --log in a run of
#           its own, so that the timed runs do not pay for the log)
#   peak    peak resident memory of VQExtract (the child's getrusage, through wait4)
#   floor   the same number of minimal request/response exchanges over one loopback TCP
#           connection, measured in this run (best of VQBENCH_RUNS)
#   ratio   wall / floor
# and then the ratios at full size, the log-log slope of wall time over scale (least squares
# over every scale from a quarter to four times full) and the peak memory at full size, each
# beside its target.
#
# "import-trust" is the same import by a VQExtract whose settings-file reader trusts its copy
# of the file until it writes the file itself (built with VQ_INI_TRUST_SNAPSHOT): it cannot
# see another process change the file, and shows what the one status call per lookup costs.
# VQBENCH_TRUST=0 leaves it out.
#
# Every process is pinned to one core (VQBENCH_CPU, default the last one), the floor's two
# threads as much as VQExtract and the server: unpinned, where the scheduler puts the two ends
# of a loopback exchange changes the floor alone several times over. The servers listen on
# loopback addresses chosen free at run time, so two runs at once do not collide.
#
# Builds the release build (-DCMAKE_BUILD_TYPE=Release) with scripts/build.sh into
# build-release/ (VQ_BUILD_DIR chooses another folder; VQ_SKIP_BUILD=1 uses an existing build
# as it is); the benchmark's own programs (bench/) are built beside it.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VQ_BUILD_DIR:-$top/build-release}
bin=$build/bin
runs=${VQBENCH_RUNS:-3}
scales=${VQBENCH_SCALES:-0.25 0.5 1 2 4}
trust=${VQBENCH_TRUST:-1}
cpu=${VQBENCH_CPU:-$(($(nproc) - 1))}
command -v taskset >/dev/null || { echo "bench.sh needs taskset (util-linux)" >&2; exit 1; }
pin=(taskset -c "$cpu")

if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ ! -x "$bin/VQExtract" ] || [ ! -x "$bin/vqserver" ]; then
  "$top/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; exit 1; }
fi
bench=$build/vqbench
cmake -S "$top/bench" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bench" >/dev/null
trusting=
if [ "$trust" = 1 ]; then
  trusting=$build-trust
  if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ ! -x "$trusting/bin/VQExtract" ]; then
    cmake -S "$top" -B "$trusting" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS=-DVQ_INI_TRUST_SNAPSHOT=1 >/dev/null
    cmake --build "$trusting" -j 4 --target VQExtract >"$trusting.log" 2>&1 ||
      { tail -n 30 "$trusting.log" >&2; exit 1; }
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vqbench-XXXXXX")
export VQ_ROOT=$work/device
mkdir -p "$VQ_ROOT"

server_pid=
server_address=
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

# start_server LOGFILE OPTIONS...: vqserver on a free loopback address, once it listens; sets
# server_address. An address taken between the choice and the bind costs another try.
start_server() {
  local log=$1
  shift
  local ready=$work/ready
  for _ in 1 2 3 4 5; do
    server_address=$("$bench/vqbench_freeaddr" 1)
    rm -f "$ready"
    "${pin[@]}" "$bin/vqserver" --listen "$server_address" --ready-file "$ready" "$@" \
      >/dev/null 2>"$log" &
    server_pid=$!
    for _ in $(seq 1 400); do
      if [ -s "$ready" ]; then return 0; fi
      if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
      sleep 0.05
    done
    if kill -0 "$server_pid" 2>/dev/null; then
      echo "vqserver on $server_address did not get ready" >&2
      exit 1
    fi
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    grep -q 'cannot listen' "$log" || { echo "vqserver did not start:" >&2; cat "$log" >&2; exit 1; }
  done
  echo "vqserver found no free address:" >&2
  cat "$log" >&2
  exit 1
}

# measure PROGRAM ARGS...: runs it pinned under vqbench_run; sets wall and peak.
measure() {
  local report
  report=$("${pin[@]}" "$bench/vqbench_run" "$@" 2>&1 >/dev/null | tail -1)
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
  local calls=$1 address
  address=$("$bench/vqbench_freeaddr" 1 0)
  for _ in $(seq 1 "$runs"); do
    "${pin[@]}" "$bench/vqbench_floor" "$calls" "$address" | awk '{ print $2 }'
  done | best
}

results=$work/results.txt
: >"$results"
# row SIZE OP WALL CALLS PEAK FLOOR: prints the row and keeps it for the summary.
row() {
  local scale=$1 op=$2 wall=$3 calls=$4 peak=$5 floor=$6 ratio
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN { if (f > 0) printf "%.2f", w / f; else print "-" }')
  printf '%-6s %-13s %9.3f %8d %9d %9.4f %7s\n' "$scale" "$op" "$wall" "$calls" "$peak" "$floor" "$ratio"
  echo "$scale $op $wall $calls $peak $floor $ratio" >>"$results"
}

# import_runs OP PROGRAM FILE: best and largest of the timed imports, each into a fresh server.
import_runs() {
  local op=$1 program=$2 file=$3 scale=$4
  local walls=() peaks=()
  for _ in $(seq 1 "$runs"); do
    start_server "$work/target.log" --empty
    measure "$program" import "$file" "$server_address"
    walls+=("$wall") peaks+=("$peak")
    stop_server
  done
  row "$scale" "$op" "$(printf '%s\n' "${walls[@]}" | best)" "$import_calls" \
    "$(printf '%s\n' "${peaks[@]}" | largest)" "$import_floor"
}

echo "Cores: $(nproc), every process pinned to core $cpu"
echo "Runs per figure: $runs (best wall time, largest peak memory)"
printf '%-6s %-13s %9s %8s %9s %9s %7s\n' scale op wall_s calls peak_kB floor_s ratio

for scale in $scales; do
  station=$work/station-$scale.txt
  exported=$work/export-$scale.ini
  "$bench/vqbench_station" "$scale" >"$station"

  # EXPORT: timed runs against one server, then one counted run with the call log on.
  start_server "$work/source.log" --state "$station"
  walls=() peaks=()
  for _ in $(seq 1 "$runs"); do
    measure "$bin/VQExtract" export "$exported" "$server_address"
    walls+=("$wall") peaks+=("$peak")
  done
  stop_server
  start_server "$work/source-counted.log" --state "$station" --log
  "$bin/VQExtract" export "$work/export-counted.ini" "$server_address" >/dev/null
  stop_server
  calls=$(count_calls "$work/source-counted.log")
  row "$scale" export "$(printf '%s\n' "${walls[@]}" | best)" "$calls" \
    "$(printf '%s\n' "${peaks[@]}" | largest)" "$(floor_of "$calls")"

  # IMPORT of that export, first counted (which also lets the file settle: see CIniFile.h).
  start_server "$work/target-counted.log" --empty --log
  "$bin/VQExtract" import "$exported" "$server_address" >/dev/null
  stop_server
  import_calls=$(count_calls "$work/target-counted.log")
  import_floor=$(floor_of "$import_calls")
  import_runs import "$bin/VQExtract" "$exported" "$scale"
  if [ -n "$trusting" ]; then import_runs import-trust "$trusting/bin/VQExtract" "$exported" "$scale"; fi
done

echo
echo "Summary (targets: ratio at full size import <= 4, export <= 2.5; slope <= 1.05; peak <= 8192 kB)"
for op in export import import-trust; do
  grep -q " $op " "$results" || continue
  awk -v op="$op" '
    $2 == op { n++; x = log($1); y = log($3); sx += x; sy += y; sxx += x * x; sxy += x * y
               if ($1 == 1) { ratio = $7; peak = $5 }
               if (first == "") { first = $1; firstWall = $3 }
               last = $1; lastWall = $3 }
    END {
      slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0
      ends = (last != first) ? log(lastWall / firstWall) / log(last / first) : 0
      printf "%-13s ratio at full %s   slope %.3f (least squares over %d scales; %.3f end to end)   peak at full %s kB\n",
             op, ratio == "" ? "-" : ratio, slope, n, ends, peak == "" ? "-" : peak
    }' "$results"
done
