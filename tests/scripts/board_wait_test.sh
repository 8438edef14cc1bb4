#!/usr/bin/env bash
# scripts/board-run.sh's waits (board_wait_text, board_wait_run) with board_pid standing for a
# vqboard that has ended: each returns 1 at once, far within its 30 s, and names the board's
# exit code and its last lines; with a board that still runs, a text that comes ends the wait
# with 0 and a text that never comes fails after its time, saying so.
#
#   board_wait_test.sh <scripts/board-run.sh>
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/vqboardwait-test-XXXXXX")
sleeper=
cleanup() {
  if [ -n "$sleeper" ]; then kill "$sleeper" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# shellcheck source=scripts/board-run.sh
. "$1"
root=$work/root
mkdir -p "$root/VQBoard" "$root/Hard Disk"
: >"$root/main.log"
: >"$root/VQBoard/host.log"
echo "the script" >"$root/Hard Disk/VQSetup.scp"

# A board that ended with exit code 3 after printing its last words.
dead_board() {
  board_console=$work/console.log
  bash -c 'echo "vqboard: restart limit reached"; echo "board stop"; exit 3' >"$board_console" 2>&1 &
  board_pid=$!
  sleep 0.3
}
for wait in text run; do
  dead_board
  started=$SECONDS
  rc=0
  if [ "$wait" = text ]; then
    board_wait_text "$root/main.log" 0 "never written" 30 2>"$work/err" || rc=$?
  else
    board_wait_run "$root" 0 30 2>"$work/err" || rc=$?
  fi
  [ "$rc" = 1 ] || fail "board_wait_$wait returned $rc for an ended board"
  [ $((SECONDS - started)) -lt 5 ] || fail "board_wait_$wait waited $((SECONDS - started)) s for an ended board"
  grep -q "vqboard ended (exit code 3)" "$work/err" || fail "board_wait_$wait: no exit code: $(cat "$work/err")"
  grep -q "restart limit reached" "$work/err" || fail "board_wait_$wait: no last lines: $(cat "$work/err")"
  [ -z "$board_pid" ] || fail "board_wait_$wait left board_pid set"
done

# A board that runs: a text that comes ends the wait, one that does not fails after its time.
sleep 30 &
sleeper=$!
board_pid=$sleeper
board_console=$work/console.log
(sleep 0.3; echo "Pen drive found." >>"$root/main.log") &
board_wait_text "$root/main.log" 0 "Pen drive found." 10 || fail "the text that came was not seen"
rc=0
board_wait_text "$root/main.log" 0 "never written" 1 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "a text that never came returned $rc"
grep -q "did not come within 1 s" "$work/err" || fail "the timeout was not named: $(cat "$work/err")"
[ "$board_pid" = "$sleeper" ] || fail "a running board was taken for ended"
echo "board waits as intended"
