#!/usr/bin/env bash
# The sample run: the whole system once. First the extractor's round trip: copies the sample
# station's whole configuration from one server to another through the configuration file, and
# shows what came across. Then the board: a pen drive with the sample setup script is plugged
# into the board stand-in, and the device service's report and main log are shown.
#
#   1. vqserver with sim/server/stations/sample.station on a free loopback address
#   2. VQExtract EXPORT of it into sample.ini
#   3. a second, empty vqserver on another free address, and VQExtract IMPORT of sample.ini
#   4. VQExtract EXPORT of the second server into sample-again.ini
#   5. the file, and the difference between the two exports (VQIniDiff)
#   6. vqboard on a fresh device root, with the device service VQLog loaded in its service
#      host; the pen drive sim/board/samples/pen-drive goes in as "<root>/Hard Disk"; once the
#      service has run its script (the script deleted, VQ2Serial and VQServer loaded again) the
#      report "Hard Disk\VQSetup.log" is shown; the pen drive comes out ("Pen drive removed."),
#      the board is stopped with SIGTERM, and the main log "\VQLog.L00" is shown
#
# The two exports differ in the DateGenerated line (VQIniDiff leaves it out) and in what the
# file carries one way only: the second server's own version, the ports' ZigBee network
# settings and every device's firmware version (hardware facts, never written back), a grade
# price after a missing level, hoses after a gap in their numbers or beyond the eighth, a card
# client's factor of 0 (sent as 1), and dates written with five decimals but read back with
# four. That difference is written down in scripts/sample.expected-diff (VQIniDiff's output);
# the script exits non-zero when the exports differ in anything else, and when any step of the
# board run does not happen within its time.
#
# Results: out/sample.ini and out/sample-again.ini (Latin-1 text with CRLF line ends, shown
# here in the terminal's character set), out/sample.log (the programs' and servers' output
# that is not shown), out/build.log (the build) and out/board/ (the board run: VQSetup.log,
# VQLog.L00, Versions.ini, the board's and host's records, led.trace, and console.log, what the
# board printed). Each run works in a folder of its own and moves its results into out/ at the
# end, and each extractor-run server takes a loopback address that is free at that moment, so
# two runs at once on one machine do not collide. The board's server listens on the fixed
# 127.0.0.1:5123 (the device service's VQExtract uses its default server), so board runs take
# turns: each holds the lock /tmp/vq-board-5123.lock (VQ_BOARD_LOCK) while its board runs, and
# also waits for a listener outside that lock to leave the port.
#
# Builds first with scripts/build.sh into build/, showing the build's progress (VQ_BUILD_DIR
# chooses another folder; VQ_SKIP_BUILD=1 uses an existing build as it is); two runs at once
# build one after the other.
# Stops the servers and the board whatever happens.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VQ_BUILD_DIR:-$top/build}
bin=$build/bin
out=$top/out
mkdir -p "$out"

work=$(mktemp -d "${TMPDIR:-/tmp}/vqsample-XXXXXX")
export VQ_ROOT=$work/device
mkdir -p "$VQ_ROOT"
log=$work/sample.log
: >"$log"

pids=()
stop_servers() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
cleanup() {
  stop_servers
  board_stop || true
  # The log stays, also after a failure.
  cp "$log" "$out/sample.log" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/board-run.sh
. "$top/scripts/board-run.sh"

# scripts/build.sh installs what is missing and builds (a no-op when the build is current),
# showing its progress; its whole output goes to out/build.log, and the lock keeps two builds
# out of one folder.
built=1
for program in VQExtract vqserver VQIniDiff vqboard vqhost vqusbdriver vqleddriver vq2serial; do
  [ -x "$bin/$program" ] || built=0
done
[ -f "$build/lib/libVQLog.so" ] || built=0
if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ "$built" = 0 ]; then
  mkdir -p "$build"
  build_log=$work/build.log
  : >"$build_log"
  exec {build_lock_fd}>>"$build/.vq-build.lock"
  if ! flock -n "$build_lock_fd"; then
    echo "Build: waiting for another build of $build to end ..."
    flock "$build_lock_fd"
  fi
  if VQ_BUILD_LOG=$build_log "$top/scripts/build.sh" "$build"; then
    cp "$build_log" "$out/build.log"
    echo "Build: its whole output is in out/build.log."
  else
    cp "$build_log" "$out/build.log"
    echo "Build failed (log: out/build.log); the errors are above." >&2
    exit 1
  fi
  exec {build_lock_fd}>&-
fi

# Starts vqserver with the given options on a loopback address that is free now, and sets
# server_address. An address that is taken makes the server exit at once; another is tried.
server_address=
start_server() {
  local attempt address ready pid
  for attempt in $(seq 1 20); do
    address=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
    ready=$work/ready-$address
    "$bin/vqserver" --listen "$address" --ready-file "$ready" "$@" >>"$log" 2>&1 &
    pid=$!
    for _ in $(seq 1 200); do
      if [ -e "$ready" ]; then
        pids+=("$pid")
        server_address=$address
        return 0
      fi
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      echo "vqserver on $address did not get ready (log: out/sample.log)" >&2
      return 1
    fi
    wait "$pid" 2>/dev/null || true
  done
  echo "vqserver found no free loopback address (log: out/sample.log)" >&2
  return 1
}

# Latin-1 text with CRLF line ends as the terminal's character set shows it.
show() {
  tr -d '\r' <"$1" | iconv -f ISO-8859-1 -t "$(locale charmap)//TRANSLIT"
}

start_server --state "$top/sim/server/stations/sample.station"
first_address=$server_address
start_server --empty
second_address=$server_address

echo "== Export of the sample station ($first_address) =="
"$bin/VQExtract" export "$work/sample.ini" "$first_address"
echo
echo "== Import into the empty server ($second_address) =="
"$bin/VQExtract" import "$work/sample.ini" "$second_address"
echo
echo "== Export of the second server =="
"$bin/VQExtract" export "$work/sample-again.ini" "$second_address"
stop_servers
mv -f "$work/sample.ini" "$out/sample.ini"
mv -f "$work/sample-again.ini" "$out/sample-again.ini"

echo
echo "== out/sample.ini =="
show "$out/sample.ini"

echo
echo "== VQIniDiff out/sample.ini out/sample-again.ini (the date line left out) =="
status=0
"$bin/VQIniDiff" "$out/sample.ini" "$out/sample-again.ini" >"$work/difference" || status=$?
if [ "$status" -gt 1 ]; then
  echo "VQIniDiff could not compare the exports." >&2
  exit 1
fi
iconv -f ISO-8859-1 -t "$(locale charmap)//TRANSLIT" <"$work/difference"

if ! unexpected=$(diff "$work/difference" "$top/scripts/sample.expected-diff"); then
  echo
  echo "The exports differ in more than the one-way values" \
       "(scripts/sample.expected-diff):" >&2
  printf '%s\n' "$unexpected" >&2
  exit 1
fi
echo
echo "The exports differ only in the one-way values listed in scripts/sample.expected-diff."

# ---- The board: the device service runs a sample pen drive --------------------------------
pendrive=$top/sim/board/samples/pen-drive
root=$work/board
results=$out/board
rm -rf "$results"
mkdir -p "$results"
# Whatever happens, what the board left is kept in out/board/ (on a failure once the board has
# stopped, so that its records are complete).
keep_board_results() {
  local file
  for file in "$root/VQLog.L00" "$root/VQBoard/board.log" "$root/VQBoard/host.log" \
              "$root/VQBoard/led.trace" "$root/Hard Disk/VQSetup.log" \
              "$root/Hard Disk/Versions.ini" "$work/console.log"; do
    if [ -f "$file" ]; then cp "$file" "$results/" 2>/dev/null || true; fi
  done
}
trap 'board_stop || true; keep_board_results; cleanup' EXIT
fail() {
  echo "$*" >&2
  echo "(the board's files: out/board/)" >&2
  exit 1
}

echo
echo "== Board run: vqboard with the device service, and the sample pen drive =="
board_take_turn || exit 1
board_prepare "$root"
board_start "$bin" "$root" "$work/console.log" || fail "The board did not start."
echo "Board running on the device root $root: VQServer on 127.0.0.1:5123, VQ2Serial and the" \
     "device service VQLog loaded."
main_log=$root/VQLog.L00
board_wait_text "$main_log" 0 "VQLog service entering main loop" 10 ||
  fail "The device service did not enter its main loop."

log_from=$(board_lines "$main_log")
host_from=$(board_lines "$root/VQBoard/host.log")
started=$(date +%s%N)
board_insert "$root" "$pendrive"
echo "Pen drive inserted: sim/board/samples/pen-drive copied into \"$root/Hard Disk\"."
board_wait_text "$main_log" "$log_from" "Pen drive found." 10 || fail "The pen drive was not found."
board_wait_run "$root" "$host_from" 60 || fail "The pen-drive run did not complete."
took=$(( ($(date +%s%N) - started) / 1000000 ))
echo "Run complete after $((took / 1000)).$(printf '%03d' $((took % 1000))) s: the script" \
     "deleted, VQ2Serial and VQServer loaded again."

# Every step of the run, in the main log after the insertion.
run_log=$(tail -n +"$((log_from + 1))" "$main_log")
missing=()
for step in "Pen drive found." "VQSetup.scp found." "config.ini extracted successfully" \
            "Driver version      [" "Boot version        [" "Serial No           [" \
            "Starting to process VQSetup.scp...." "Starting LED." "IP Address updated successfully." \
            " 1 file(s) copied." " 1 file(s) deleted." "directory \\NDFlash\\Sample removed." \
            "VERSION \"\\Hard Disk\\Versions.ini\" - successful." "Processing complete." \
            "LED stopped."; do
  grep -qF -- "$step" <<<"$run_log" || missing+=("$step")
done
[ -f "$root/config.ini" ] || missing+=("\\config.ini exported")
grep -q '^\[Application\]' "$root/Hard Disk/Versions.ini" 2>/dev/null ||
  missing+=("Hard Disk\\Versions.ini written by the script's VQExtract VERSION")
grep -q '^BoardName=VQSAMPLE' "$root/VQBoard/network.ini" 2>/dev/null ||
  missing+=("the saved board name in \\VQBoard\\network.ini")
grep -q ' LED on$' "$root/VQBoard/led.trace" 2>/dev/null || missing+=("the LED blinking")
if [ "${#missing[@]}" -gt 0 ]; then
  printf 'Step missing from the run: %s\n' "${missing[@]}" >&2
  fail "The pen-drive run missed steps."
fi

echo
echo "== The report on the pen drive: Hard Disk/VQSetup.log =="
cat "$root/Hard Disk/VQSetup.log"
echo
awk '/ LED on$/ { n++; if (n == 1) { first = $3; firstTick = $1 } last = $3; lastTick = $1 }
     END { printf "LED trace (\\VQBoard\\led.trace): on %d times from %s to %s, every %d ms, while the script ran.\n",
                  n, first, last, (n > 1 ? (lastTick - firstTick) / (n - 1) : 0) }' "$root/VQBoard/led.trace"
echo "Versions written by the script's exec (out/board/Versions.ini):" \
     "$(grep -c '^\[' "$root/Hard Disk/Versions.ini") sections."

log_from=$(board_lines "$main_log")
keep_board_results
board_remove "$root"
board_wait_text "$main_log" "$log_from" "Pen drive removed." 10 || fail "The removal was not seen."
echo "Pen drive removed."
board_stop || fail "The board did not stop cleanly."
grep -q ' board stop$' "$root/VQBoard/board.log" || fail "The board's record has no \"board stop\"."
grep -qF 'VQLog service stopped' "$main_log" || fail "The device service did not stop."
echo "Board stopped (SIGTERM): every service unloaded, the drivers ended."

echo
echo "== The device service's main log: \\VQLog.L00 =="
tr -d '\r' <"$main_log"
echo
echo "The board run's files are in out/board/."
