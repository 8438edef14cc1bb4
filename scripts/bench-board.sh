#!/usr/bin/env bash
# Benchmark of the device service VQLog on the board stand-in (not part of the test run; a few
# minutes). Prints each figure beside its target:
#
#   idle board   every process of the board with the service (vqboard, its keeper, the drivers,
#                the host and the programs it runs) idle over VQBENCH_BOARD_IDLE_S seconds
#                (default 120): its wake-ups per second (voluntary + nonvoluntary context
#                switches of all its threads, /proc/PID/task/*/status) and its CPU use
#                (utime + stime of /proc/PID/stat, and its threads' run time from schedstat).
#                Targets: at most 1 wake-up per second for each process, below 0.05 % of one
#                core for the whole board.
#   idle CPU     the service's CPU use while idle over VQBENCH_IDLE_S seconds (default 60):
#                the CPU time of the service host vqhost with the service loaded, less that of
#                the same host with the service registered but not loaded (the floor), both
#                boards running at once on the same core. Target: below 0.1 % of one core.
#   found        time from a pen drive's insertion (a folder renamed into place as
#                "<root>/Hard Disk") to "Pen drive found." in the main log, over
#                VQBENCH_INSERTIONS insertions (default 8) of a pen drive without a script,
#                each after a random pause of 0 to 2 s so that the insertions fall anywhere in
#                the service's 2-second pass: min / median / max. Target: at most 2.1 s.
#   run          VQBENCH_RUNS (default 3) whole runs of the sample pen drive
#                (sim/board/samples/pen-drive): from the insertion to "Pen drive found.", to
#                "Processing complete." and to VQ2Serial and VQServer loaded again. No target.
#   peak memory  the service host's VmHWM (/proc) with the service loaded, after the runs,
#                beside the floor host's. No target.
#   control      unload times of the service (idle: the floor; during a long pass; after a
#                crash; target at most 5.5 s) and status latency alone and during a storm of
#                4 x 1,000 start/stop/refresh/status calls (target: 99th percentile at most
#                50 ms), by vqbench_control on a host of its own (bench/board/ControlTimer.cpp).
#   restart      time from a SIGKILL of each part (vqhost, vqusbdriver, vqleddriver) to the
#                board running again with its services loaded, beside the board's own start
#                (bench/board/restart.sh). Target: at most 5 s.
#
# The boards (with everything below them: drivers, host, services, the programs a script
# starts) are pinned to one core (VQBENCH_CPU, default the last one), the timing helper to
# another. The board with the service takes its turn on 127.0.0.1:5123 like every board run
# (lock /tmp/vq-board-5123.lock, see scripts/board-run.sh); the floor board's server listens on
# another loopback address.
#
# VQBENCH_ONLY=idle-board measures the idle board alone (no floor board, no other figure).
#
# Measures the release build (-DCMAKE_BUILD_TYPE=Release) in build-release/ (VQ_BUILD_DIR
# chooses another folder; VQ_SKIP_BUILD=1 uses an existing build as it is; the build's output
# goes to out/bench-board-build.log); only the board's programs are built, and the helper
# (bench/board/) beside them. scripts/bench.sh can run it after its own figures:
#   VQ_BUILD_DIR="$build" VQ_SKIP_BUILD=1 "$top/scripts/bench-board.sh"
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VQ_BUILD_DIR:-$top/build-release}
bin=$build/bin
idle=${VQBENCH_IDLE_S:-60}
board_idle=${VQBENCH_BOARD_IDLE_S:-120}
only=${VQBENCH_ONLY:-}
insertions=${VQBENCH_INSERTIONS:-8}
runs=${VQBENCH_RUNS:-3}
cores=$(nproc)
cpu=${VQBENCH_CPU:-$((cores - 1))}
helper_cpu=$(( cpu > 0 ? cpu - 1 : (cores > 1 ? 1 : 0) ))
command -v taskset >/dev/null || { echo "bench-board.sh needs taskset (util-linux)" >&2; exit 1; }
pin=(taskset -c "$cpu")
pin_helper=(taskset -c "$helper_cpu")

# The programs of the board only: the rest of the release build is not needed here.
targets=(vqboard vqhost vqusbdriver vqleddriver vq2serial vqserver VQExtract VQZip VQLog VQLogFaulty)
built=1
for program in vqboard vqhost vqusbdriver vqleddriver vq2serial vqserver VQExtract; do
  [ -x "$bin/$program" ] || built=0
done
[ -f "$build/lib/libVQLog.so" ] || built=0
[ -f "$build/lib/libVQLogFaulty.so" ] || built=0
if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ "$built" = 0 ]; then
  mkdir -p "$build" "$top/out"
  build_log=$top/out/bench-board-build.log
  if ! { "$top/scripts/setup.sh" &&
         cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
         flock "$build/.vq-build.lock" cmake --build "$build" -j "${VQ_JOBS:-4}" --target "${targets[@]}"; } \
       >"$build_log" 2>&1; then
    echo "Build failed (out/bench-board-build.log):" >&2
    tail -n 30 "$build_log" >&2
    exit 1
  fi
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  echo "Note: $build is not a release build."
helper=$build/vqbench-board/vqbench_pendrive
cmake -S "$top/bench/board" -B "$build/vqbench-board" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/vqbench-board" >/dev/null

# shellcheck source=scripts/board-run.sh
. "$top/scripts/board-run.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vqbench-board-XXXXXX")
loaded=$work/loaded
floor=$work/floor
floor_board=
cleanup() {
  board_stop || true
  if [ -n "$floor_board" ]; then
    board_pid=$floor_board board_root=$floor
    board_stop || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# CPU time of a process in ms: its own and its ended threads' (/proc/PID/stat, clock ticks),
# and the sum of its live threads' run time (schedstat, ns), which has no tick granularity.
cpu_ticks_ms() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.0f", ($12 + $13) * 1000 / hz }' "/proc/$1/stat"
}
cpu_sched_ms() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.3f", s / 1e6 }'
}
memory_kb() {
  awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}
# The board's processes: vqboard and everything below it, as "pid name" lines.
board_processes() {
  local queue=("$1") pid child
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    [ -r "/proc/$pid/comm" ] || continue
    echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null)"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do queue+=("$child"); done
  done
}
# Context switches (voluntary + nonvoluntary) of all of a process's threads.
wakeups() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '$1 == "voluntary_ctxt_switches:" || $1 == "nonvoluntary_ctxt_switches:" { s += $2 } END { print s + 0 }'
}
# utime + stime of a process in clock ticks (/proc/PID/stat, its ended threads included).
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

# Idle figures of every process of the board vqboard pid $1 over $2 seconds, each beside its
# target.
idle_board_figures() {
  local board=$1 seconds=$2 hz list pid name
  hz=$(getconf CLK_TCK)
  list=$(board_processes "$board")
  declare -A w0 t0 s0
  while read -r pid name; do
    w0[$pid]=$(wakeups "$pid") t0[$pid]=$(cpu_ticks "$pid") s0[$pid]=$(cpu_sched_ms "$pid")
  done <<<"$list"
  local started elapsed_ms
  started=$(date +%s%N)
  sleep "$seconds"
  elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
  {
    while read -r pid name; do
      if [ ! -r "/proc/$pid/stat" ]; then echo "$pid $name gone"; continue; fi
      echo "$pid $name $(( $(wakeups "$pid") - w0[$pid] )) $(( $(cpu_ticks "$pid") - t0[$pid] ))" \
           "$(awk -v a="${s0[$pid]}" -v b="$(cpu_sched_ms "$pid")" 'BEGIN { printf "%.3f", b - a }')"
    done <<<"$list"
  } | awk -v t="$elapsed_ms" -v hz="$hz" '
    $3 == "gone" { printf "  %-16s pid %-7s ended during the measurement   NOT MET\n", $2, $1; bad = 1; next }
    {
      rate = $3 * 1000 / t; ms = $4 * 1000 / hz; cpu = 100 * $5 / t
      printf "  %-16s pid %-7s %7.2f wake-ups/s (target: at most 1 %s)   CPU %.4f %% (%d ms in ticks, %.1f ms run time)\n",
             $2, $1, rate, rate <= 1 ? "met" : "NOT MET", cpu, ms, $5
      if (rate > 1) bad = 1
      total_ms += ms; total_run += $5; total_wake += $3
    }
    END {
      pct = 100 * total_run / t; pct_ticks = 100 * total_ms / t
      printf "  whole board      %7.2f wake-ups/s   CPU %.4f %% of one core (run time; ticks: %.3f %%)   target: below 0.05 %%   %s\n",
             total_wake * 1000 / t, pct, pct_ticks, (pct < 0.05 && pct_ticks < 0.05) ? "met" : "NOT MET"
    }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A free loopback address for the floor board's server (not 127.0.0.1).
floor_address=
for _ in $(seq 1 20); do
  candidate=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
  if ! (exec 3<>"/dev/tcp/$candidate/5123") 2>/dev/null; then floor_address=$candidate; break; fi
done
[ -n "$floor_address" ] || { echo "No free loopback address for the floor board." >&2; exit 1; }

echo "Board benchmark of the device service ($(basename "$build"), $cores cores: boards pinned to" \
     "core $cpu, timing helper to core $helper_cpu)"
board_take_turn
if [ "$only" = idle-board ]; then
  board_prepare "$loaded"
  board_start "$bin" "$loaded" "$work/loaded.console" "${pin[@]}" || exit 1
  board_wait_text "$loaded/VQLog.L00" 0 "VQLog service entering main loop" 10 || exit 1
  sleep 2  # past the first pass
  echo
  echo "Idle board over $board_idle s, per process (vqboard pid $board_pid and what runs below it):"
  idle_board_figures "$board_pid" "$board_idle"
  board_stop || exit 1
  exit 0
fi
board_prepare "$floor" 0 "$floor_address"
board_start "$bin" "$floor" "$work/floor.console" "${pin[@]}" || exit 1
floor_board=$board_pid floor_host=$host_pid
board_pid=
board_prepare "$loaded"
board_start "$bin" "$loaded" "$work/loaded.console" "${pin[@]}" || exit 1
loaded_host=$host_pid
board_wait_text "$loaded/VQLog.L00" 0 "VQLog service entering main loop" 10 || exit 1
sleep 2  # past the first pass

# -- the idle board, per process
echo
echo "Idle board over $board_idle s, per process (vqboard pid $board_pid and what runs below it):"
idle_board_figures "$board_pid" "$board_idle"

# -- idle CPU
echo
echo "Idle CPU over $idle s (vqhost with the service pid $loaded_host, without it pid $floor_host):"
a_ticks=$(cpu_ticks_ms "$loaded_host") a_sched=$(cpu_sched_ms "$loaded_host")
b_ticks=$(cpu_ticks_ms "$floor_host") b_sched=$(cpu_sched_ms "$floor_host")
started=$(date +%s%N)
sleep "$idle"
a_ticks2=$(cpu_ticks_ms "$loaded_host") a_sched2=$(cpu_sched_ms "$loaded_host")
b_ticks2=$(cpu_ticks_ms "$floor_host") b_sched2=$(cpu_sched_ms "$floor_host")
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
awk -v t="$elapsed_ms" -v a="$((a_ticks2 - a_ticks))" -v b="$((b_ticks2 - b_ticks))" \
    -v as="$a_sched" -v as2="$a_sched2" -v bs="$b_sched" -v bs2="$b_sched2" 'BEGIN {
  sa = as2 - as; sb = bs2 - bs
  printf "  with the service   %8.3f ms run time (threads), %5d ms CPU time (ticks)\n", sa, a
  printf "  floor (no service) %8.3f ms run time (threads), %5d ms CPU time (ticks)\n", sb, b
  d = sa - sb; dt = a - b
  printf "  idle CPU           %.4f %% of one core (run time; ticks: %.3f %%)   target: below 0.1 %%   %s\n",
         100 * d / t, 100 * dt / t, (100 * d / t < 0.1 && 100 * dt / t < 0.1) ? "met" : "NOT MET"
}'

# -- insertion to "Pen drive found."
empty=$work/empty-pen-drive
mkdir -p "$empty"
echo
echo "Insertion to \"Pen drive found.\", insertions of a pen drive without a script: $insertions"
found=()
for i in $(seq 1 "$insertions"); do
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", r / 32767 * 2 }')"
  result=$("${pin_helper[@]}" "$helper" insert "$loaded" "$empty" --timeout 10000) || exit 1
  found+=("${result#found_ms=}")
  "${pin_helper[@]}" "$helper" remove "$loaded" --timeout 10000 >/dev/null || exit 1
done
printf '  each (ms):'; printf ' %s' "${found[@]}"; echo
printf '%s\n' "${found[@]}" | sort -g | awk -v m="$(printf '%s\n' "${found[@]}" | median)" '
  NR == 1 { min = $1 } { max = $1 }
  END { printf "  found              min %.0f ms, median %.0f ms, max %.0f ms   target: at most 2100 ms   %s\n",
               min, m, max, max <= 2100 ? "met" : "NOT MET" }'

# -- whole runs of the sample pen drive
echo
echo "Whole runs of the sample pen drive (sim/board/samples/pen-drive), runs: $runs"
totals=() afters=()
for i in $(seq 1 "$runs"); do
  sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", r / 32767 * 2 }')"
  result=$("${pin_helper[@]}" "$helper" insert "$loaded" "$top/sim/board/samples/pen-drive" --run \
           --timeout 60000) || exit 1
  eval "$(tr ' ' '\n' <<<"$result" | sed 's/^/run_/')"
  printf '  run %d              found %6.0f ms, processing complete %6.0f ms, services loaded again %6.0f ms (%.0f ms after found)\n' \
         "$i" "$run_found_ms" "$run_complete_ms" "$run_loaded_ms" \
         "$(awk -v a="$run_loaded_ms" -v b="$run_found_ms" 'BEGIN { print a - b }')"
  totals+=("$run_loaded_ms")
  afters+=("$(awk -v a="$run_loaded_ms" -v b="$run_found_ms" 'BEGIN { print a - b }')")
  grep -q 'IP Address updated successfully.' "$loaded/Hard Disk/VQSetup.log" ||
    { echo "run $i: the sample script did not run to its end" >&2; exit 1; }
  "${pin_helper[@]}" "$helper" remove "$loaded" --timeout 10000 >/dev/null || exit 1
done
printf '  run                median %.0f ms from the insertion to the services loaded again (%.0f ms from "Pen drive found.")   target: none set\n' \
       "$(printf '%s\n' "${totals[@]}" | median)" "$(printf '%s\n' "${afters[@]}" | median)"

# -- peak memory
echo
echo "Peak memory of the service host (VmHWM), after the runs:"
echo "  with the service   $(memory_kb "$loaded_host" VmHWM) kB (now $(memory_kb "$loaded_host" VmRSS) kB resident)"
echo "  floor (no service) $(memory_kb "$floor_host" VmHWM) kB (now $(memory_kb "$floor_host" VmRSS) kB resident)"
echo "  target: none set"

board_stop || exit 1
board_pid=$floor_board board_root=$floor floor_board=
board_stop || exit 1

# -- service control: unloads and status (bench/board/ControlTimer.cpp), a host of its own
echo
echo "Service control (a service host of its own with the test build of the service, on core $cpu):"
"${pin[@]}" "$build/vqbench-board/vqbench_control" "$bin" "$build/lib" || exit 1
"$top/bench/board/restart.sh" "$bin" "$build/vqbench-board" "$work" "$cpu" "$helper_cpu" || exit 1
