#!/usr/bin/env bash
# Benchmark of VQExtract against the server stand-in (not part of the test run).
#
# Generates a station at each scale of VQBENCH_SCALES (default 0.25 0.5 1 2 4 8 16; at full size 16
# ports, 16 ZigBee devices, 8 grades with 8 prices, 32 tanks, 64 pumps with 8 hoses each,
# 64 sensors, 999 products, 99 attendants, 999 card clients; other scales multiply the
# counts) and for each runs an EXPORT of it and an IMPORT of that export into an empty server,
# both on loopback. Prints for each run:
#   wall    best wall time of VQBENCH_RUNS runs (default 9) of VQExtract; at full size, where
#           the wall-time targets are judged, VQBENCH_FULL_RUNS runs (default 21): a run there
#           takes a fraction of a second, and more of them make the best less a matter of luck
#   calls   library calls that reached the server (counted from vqserver --log in a run of
#           its own, so that the timed runs do not pay for the log)
#   peak    peak resident memory of VQExtract (the child's getrusage, through wait4)
#   file    the size of the exported file (kB), which the import reads
#   floor   the same number of minimal request/response exchanges over one loopback TCP
#           connection between two processes, measured in this run (best of VQBENCH_RUNS; each
#           floor run goes just before one timed run, so that both see the machine alike)
#   ratio   wall / floor
# and then each figure beside its target, with "ok" or "MISSED":
#   export and import wall time at full size     <= 1.2x and <= 1.5x the floor
#   slope of wall time over scale, each           <= 1.02 (least squares of log wall over log
#                                                 scale, every scale measured)
#   import peak memory at the largest scale       <= 1.2x the file + 4096 kB (what the process
#                                                 needs whatever the file: libraries, buffers)
# The exit status is 0 either way (1 only when a run fails): the figures are for people.
#
# "import-trust" is the same import by a VQExtract whose settings-file reader trusts its copy
# of the file until it writes the file itself (built with VQ_INI_TRUST_SNAPSHOT): it cannot
# see another process change the file, and shows what looking at the file costs. No target.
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
runs=${VQBENCH_RUNS:-9}
full_runs=${VQBENCH_FULL_RUNS:-21}
scales=${VQBENCH_SCALES:-0.25 0.5 1 2 4 8 16}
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
      if [ -e "$ready" ]; then return 0; fi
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

# One floor run of CALLS exchanges; prints its seconds.
floor_once() {
  "${pin[@]}" "$bench/vqbench_floor" "$1" "$floor_address" | awk '{ print $2 }'
}
floor_address=$("$bench/vqbench_freeaddr" 1 0)

results=$work/results.txt
: >"$results"
# row SIZE OP WALL CALLS PEAK FLOOR: prints the row and keeps it for the summary.
row() {
  local scale=$1 op=$2 wall=$3 calls=$4 peak=$5 floor=$6 ratio file_kb
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN { if (f > 0) printf "%.2f", w / f; else print "-" }')
  file_kb=$(( $(stat -c %s "$work/export-$scale.ini") / 1024 ))
  printf '%-6s %-13s %9.3f %8d %9d %9d %9.4f %7s\n' "$scale" "$op" "$wall" "$calls" "$peak" "$file_kb" "$floor" "$ratio"
  echo "$scale $op $wall $calls $peak $floor $ratio $file_kb" >>"$results"
}

# runs_at SCALE: how many timed runs (each beside a floor run) a figure at that scale takes.
runs_at() {
  if [ "$1" = 1 ]; then echo "$full_runs"; else echo "$runs"; fi
}

# import_runs OP PROGRAM FILE SCALE: best and largest of the timed imports, each into a fresh
# server, each round beside a floor run of the same number of exchanges.
import_runs() {
  local op=$1 program=$2 file=$3 scale=$4
  local walls=() peaks=() floors=()
  for _ in $(seq 1 "$(runs_at "$scale")"); do
    floors+=("$(floor_once "$import_calls")")
    start_server "$work/target.log" --empty
    measure "$program" import "$file" "$server_address"
    walls+=("$wall") peaks+=("$peak")
    stop_server
  done
  row "$scale" "$op" "$(printf '%s\n' "${walls[@]}" | best)" "$import_calls" \
    "$(printf '%s\n' "${peaks[@]}" | largest)" "$(printf '%s\n' "${floors[@]}" | best)"
}

echo "Cores: $(nproc), every process pinned to core $cpu"
echo "Runs per figure: $runs, at full size $full_runs (best wall time, largest peak memory)"
printf '%-6s %-13s %9s %8s %9s %9s %9s %7s\n' scale op wall_s calls peak_kB file_kB floor_s ratio

for scale in $scales; do
  station=$work/station-$scale.txt
  exported=$work/export-$scale.ini
  "$bench/vqbench_station" "$scale" >"$station"

  # EXPORT: one counted run with the call log on, then the timed runs against one server, each
  # beside a floor run of that many exchanges.
  start_server "$work/source-counted.log" --state "$station" --log
  "$bin/VQExtract" export "$work/export-counted.ini" "$server_address" >/dev/null
  stop_server
  calls=$(count_calls "$work/source-counted.log")
  start_server "$work/source.log" --state "$station"
  walls=() peaks=() floors=()
  for _ in $(seq 1 "$(runs_at "$scale")"); do
    floors+=("$(floor_once "$calls")")
    measure "$bin/VQExtract" export "$exported" "$server_address"
    walls+=("$wall") peaks+=("$peak")
  done
  stop_server
  row "$scale" export "$(printf '%s\n' "${walls[@]}" | best)" "$calls" \
    "$(printf '%s\n' "${peaks[@]}" | largest)" "$(printf '%s\n' "${floors[@]}" | best)"

  # IMPORT of that export, first counted (which also lets the file settle: see CIniFile.h).
  start_server "$work/target-counted.log" --empty --log
  "$bin/VQExtract" import "$exported" "$server_address" >/dev/null
  stop_server
  import_calls=$(count_calls "$work/target-counted.log")
  import_runs import "$bin/VQExtract" "$exported" "$scale"
  if [ -n "$trusting" ]; then import_runs import-trust "$trusting/bin/VQExtract" "$exported" "$scale"; fi
done

echo
echo "Summary at full size and over scales $scales (each figure beside its target):"
awk '
  function verdict(ok) { return ok ? "ok" : "MISSED" }
  { op[NR] = $2; scale[NR] = $1; wall[NR] = $3; peak[NR] = $5; ratio[NR] = $7; file[NR] = $8 }
  END {
    n = split("export import import-trust", ops, " ")
    for (k = 1; k <= n; k++) {
      o = ops[k]; m = 0; sx = sy = sxx = sxy = 0; full = ""; top = -1
      for (i = 1; i <= NR; i++) {
        if (op[i] != o) continue
        m++; x = log(scale[i]); y = log(wall[i]); sx += x; sy += y; sxx += x * x; sxy += x * y
        if (scale[i] == 1) full = ratio[i]
        if (top < 0 || scale[i] + 0 > scale[top] + 0) top = i
      }
      if (m == 0) continue
      target = o == "export" ? 1.2 : (o == "import" ? 1.5 : 0)
      if (full != "") {
        if (target > 0)
          printf "%-13s %sx floor at full size (target <= %.1fx) %s\n", o, full, target, verdict((full + 0) <= target)
        else
          printf "%-13s %sx floor at full size (no target: the reader that never looks at the file again)\n", o, full
      }
      if (m > 1) {
        slope = (m * sxy - sx * sy) / (m * sxx - sx * sx)
        if (target > 0)
          printf "%-13s slope %.3f over %d scales (target <= 1.02) %s\n", o, slope, m, verdict((slope <= 1.02))
        else
          printf "%-13s slope %.3f over %d scales\n", o, slope, m
      }
      if (o == "import") {
        limit = 1.2 * file[top] + 4096
        printf "%-13s peak %d kB at %sx full, %.2fx its file of %d kB (target <= 1.2x the file + 4096 kB = %d kB) %s\n",
               o, peak[top], scale[top], (file[top] > 0 ? peak[top] / file[top] : 0), file[top], limit,
               verdict((peak[top] <= limit))
      }
    }
  }' "$results"
