#!/usr/bin/env bash
# The board's restart after one of its parts is killed, a part of scripts/bench-board.sh:
#
#   bench/board/restart.sh BIN HELPER_DIR WORK CPU HELPER_CPU
#
# Starts a board of its own on a fresh root in WORK (the device service loaded, its VQServer
# on a free loopback address other than 127.0.0.1, so it needs neither the board lock nor the
# fixed port), pinned to core CPU; then VQBENCH_RESTARTS times (default 3) for each part
# (vqhost, vqusbdriver, vqleddriver) kills it with SIGKILL and times, with vqbench_restart
# (HELPER_DIR, pinned to HELPER_CPU), until the board runs again with VQServer, VQ2Serial and
# VQLog loaded: min / median / max beside the target (at most 5000 ms), and the median as a
# ratio to the floor, the same board's own start (its record: "board start" to "running;").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin=$1 helper_dir=$2 work=$3 cpu=$4 helper_cpu=$5
rounds=${VQBENCH_RESTARTS:-3}
# shellcheck source=scripts/board-run.sh
. "$top/scripts/board-run.sh"

address=
for _ in $(seq 1 20); do
  candidate=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
  if ! (exec 3<>"/dev/tcp/$candidate/5123") 2>/dev/null; then address=$candidate; break; fi
done
[ -n "$address" ] || { echo "No free loopback address for the restart board." >&2; exit 1; }

root=$work/restart
board_prepare "$root" 1 "$address"
printf '[Board]\nStartLimitBurst=1000\nStartLimitIntervalSec=60\n' >"$root/VQBoard/board.ini"
trap 'board_stop || true' EXIT
board_start "$bin" "$root" "$work/restart.console" taskset -c "$cpu" || exit 1
floor=$("$helper_dir/vqbench_restart" start "$root")
floor=${floor#start_ms=}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo
echo "Restart after a part is killed (SIGKILL), $rounds times each; floor: the board's own start, $floor ms:"
for part in vqhost vqusbdriver vqleddriver; do
  times=()
  for _ in $(seq 1 "$rounds"); do
    sleep 0.5
    result=$(taskset -c "$helper_cpu" "$helper_dir/vqbench_restart" kill "$root" "$part" --timeout 30000) || exit 1
    times+=("${result#restart_ms=}")
  done
  m=$(printf '%s\n' "${times[@]}" | median)
  printf '%s\n' "${times[@]}" | sort -g | awk -v part="$part" -v m="$m" -v floor="$floor" '
    NR == 1 { min = $1 } { max = $1 }
    END { ratio = (floor > 0) ? m / floor : 0; verdict = (max <= 5000) ? "met" : "NOT MET"
          printf "  kill -9 %-12s min %5.0f ms, median %5.0f ms (%.2f x the start), max %5.0f ms   target: at most 5000 ms   %s\n",
                 part, min, m, ratio, max, verdict }'
done
board_stop || exit 1
trap - EXIT
