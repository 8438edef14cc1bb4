# Functions that run the board stand-in vqboard from a script: sourced by scripts/sample.sh
# and scripts/bench-board.sh (bash, under `set -euo pipefail`). Each function prints what went
# wrong on standard error and returns 1; nothing here exits the caller.
#
#   board_take_turn            waits for the lock of the board's fixed server port, then for
#                              the port itself (a board outside the lock), and holds the lock
#                              until the caller ends
#   board_prepare ROOT [LOAD [ADDRESS]]
#                              a fresh device root whose main log keeps writing (File=yes);
#                              LOAD=0 registers the device service without loading it, ADDRESS
#                              puts VQServer on another loopback address than 127.0.0.1 (a
#                              board without the device service needs neither the port nor
#                              the lock)
#   board_start BIN ROOT CONSOLE [PREFIX...]
#                              starts vqboard (behind PREFIX, e.g. taskset -c 3) with its
#                              output in CONSOLE; returns once its host is ready and has loaded
#                              VQServer and, when registered to load, VQLog; sets board_pid and
#                              host_pid
#   board_insert ROOT PENDRIVE copies the folder PENDRIVE into the root beside "Hard Disk" and
#                              renames it into place: the service never sees a half-copied drive
#   board_wait_text FILE FROM TEXT SECONDS
#                              until FILE holds the line TEXT after its first FROM lines
#   board_wait_run ROOT FROM SECONDS
#                              until a pen-drive run is over: the script deleted, and after the
#                              host record's first FROM lines VQ2Serial and then VQServer loaded
#                              (both waits stop at once, with the board's last lines, when
#                              vqboard has ended)
#   board_remove ROOT          takes the pen drive out
#   board_stop                 SIGTERM to vqboard, bounded; its exit code must be 0
#
# The board's VQServer listens on 127.0.0.1:5123, the call port the device service's VQExtract
# uses by default, so only one board runs on a machine at a time: every script that starts one
# holds the lock VQ_BOARD_LOCK (default /tmp/vq-board-5123.lock, shared by every checkout)
# while its board runs. VQ_BOARD_LOCK_WAIT bounds the wait (seconds, default 900).

board_lock=${VQ_BOARD_LOCK:-/tmp/vq-board-5123.lock}
board_pid=
board_root=
board_console=
host_pid=

# Returns 1, with the board's exit code and the last lines it printed, once vqboard has ended
# while a wait ran (a board that died costs no wait to its end); 0 while it runs or none was
# started here.
board_check_alive() {
  local pid=$board_pid status=0
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null && return 0
  board_pid=
  wait "$pid" 2>/dev/null || status=$?
  echo "vqboard ended (exit code $status) while $1; its last lines ($board_console):" >&2
  tail -n 20 "$board_console" >&2 2>/dev/null || true
  return 1
}

# Lines of a file (0 when it does not exist yet).
board_lines() {
  if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi
}

# True while something accepts connections on 127.0.0.1:5123.
board_port_taken() {
  (exec 3<>/dev/tcp/127.0.0.1/5123) 2>/dev/null
}

board_take_turn() {
  local wait=${VQ_BOARD_LOCK_WAIT:-900} waited
  if [ ! -e "$board_lock" ]; then
    (umask 0; : >>"$board_lock") 2>/dev/null || true  # every user's runs share the one lock
  fi
  exec {board_lock_fd}>>"$board_lock" || {
    echo "Cannot open the board lock $board_lock (VQ_BOARD_LOCK chooses another)." >&2
    return 1
  }
  if ! flock -n "$board_lock_fd"; then
    echo "Waiting for another board run to end (lock $board_lock) ..."
    flock -w "$wait" "$board_lock_fd" || {
      echo "The board lock $board_lock stayed taken for $wait s." >&2
      return 1
    }
  fi
  # A board started without the lock (by hand, say) holds the port as well.
  for ((waited = 0; waited < 120; waited++)); do
    board_port_taken || return 0
    if [ "$waited" = 0 ]; then
      echo "Waiting for 127.0.0.1:5123 to be free (another program listens there) ..."
    fi
    sleep 1
  done
  echo "127.0.0.1:5123 stayed taken for 120 s; the board's VQServer needs it." >&2
  return 1
}

board_prepare() {
  local root=$1 load=${2:-1} address=${3:-127.0.0.1}
  mkdir -p "$root/NDFlash/VQForecourt" "$root/VQBoard"
  # Without File=yes the main log stops writing when the main loop starts.
  printf '[Log]\r\nFile=yes\r\n' >"$root/NDFlash/VQForecourt/VQLog.ini"
  if [ "$load" != 1 ] || [ "$address" != 127.0.0.1 ]; then
    # The board's default registry (vqboard writes it when missing) with these two changed.
    cat >"$root/VQBoard/services.ini" <<EOF
[VQServer]
Prefix=VQS
Instance=1
Program=vqserver
Arguments=--state \VQBoard\station.station --save \VQBoard\station.station --listen $address --port 5123 --ready-file \VQBoard\run\VQServer.ready
ReadyFile=\VQBoard\run\VQServer.ready
Load=1

[VQ2Serial]
Prefix=VQ2
Instance=1
Program=vq2serial
Arguments=--device VQF1: --ready-file \VQBoard\run\VQ2Serial.ready
ReadyFile=\VQBoard\run\VQ2Serial.ready
Load=1

[VQLog]
Prefix=VQL
Instance=1
Library=libVQLog.so
Load=$load
EOF
  fi
}

board_start() {
  local bin=$1 root=$2 console=$3
  shift 3
  local record=$root/VQBoard/board.log hosts=$root/VQBoard/host.log i
  board_root=$root
  board_console=$console
  "$@" "$bin/vqboard" --root "$root" >"$console" 2>&1 &
  board_pid=$!
  for ((i = 0; i < 600; i++)); do
    if grep -q ' host ready$' "$record" 2>/dev/null; then break; fi
    if ! kill -0 "$board_pid" 2>/dev/null; then
      echo "vqboard ended at start:" >&2
      cat "$console" >&2
      board_pid=
      return 1
    fi
    sleep 0.05
  done
  if ! grep -q ' host ready$' "$record" 2>/dev/null; then
    echo "vqboard's host did not get ready within 30 s:" >&2
    cat "$console" >&2
    return 1
  fi
  host_pid=$(sed -n 's/.* started vqhost pid=\([0-9]*\)$/\1/p' "$record" | tail -1)
  if ! grep -q ' load VQServer VQS1: ' "$hosts"; then
    echo "The board's VQServer did not load (127.0.0.1:5123 taken?):" >&2
    cat "$hosts" >&2
    return 1
  fi
  if grep -q '^Load=1' <(sed -n '/^\[VQLog\]/,/^\[/p' "$root/VQBoard/services.ini") &&
     ! grep -q ' load VQLog VQL1: ' "$hosts"; then
    echo "The device service did not load:" >&2
    cat "$hosts" >&2
    return 1
  fi
}

board_insert() {
  local root=$1 pendrive=$2 staging=$1/.pen-drive-$$
  rm -rf "$staging"
  cp -R "$pendrive" "$staging"
  mv -T "$staging" "$root/Hard Disk"
}

board_wait_text() {
  local file=$1 from=$2 text=$3 seconds=$4 i
  for ((i = 0; i < seconds * 20; i++)); do
    if tail -n +"$((from + 1))" "$file" 2>/dev/null | grep -qF -- "$text"; then return 0; fi
    board_check_alive "waiting for \"$text\" in $file" || return 1
    sleep 0.05
  done
  echo "\"$text\" did not come within $seconds s (in $file)." >&2
  return 1
}

board_wait_run() {
  local root=$1 from=$2 seconds=$3 i
  for ((i = 0; i < seconds * 20; i++)); do
    if [ ! -e "$root/Hard Disk/VQSetup.scp" ] &&
       tail -n +"$((from + 1))" "$root/VQBoard/host.log" |
         awk '/ load VQ2Serial VQ21: / { serial = 1 } serial && / load VQServer VQS1: / { found = 1 }
              END { exit !found }'; then
      return 0
    fi
    board_check_alive "waiting for the pen-drive run to end" || return 1
    sleep 0.05
  done
  echo "The pen-drive run did not end within $seconds s (the script deleted, VQ2Serial and" \
       "VQServer loaded again)." >&2
  return 1
}

board_remove() {
  rm -rf "$1/Hard Disk"
}

board_stop() {
  local pid=$board_pid status=0 i
  [ -n "$pid" ] || return 0
  board_pid=
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 600; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "vqboard did not stop within 30 s of SIGTERM; killed with its parts." >&2
    kill -KILL "$pid" 2>/dev/null || true
    # Each part runs in a process group of its own, named by its pid in the board's record.
    local part
    for part in $(sed -n 's/.* started [a-z0-9]* pid=\([0-9]*\)$/\1/p' "$board_root/VQBoard/board.log"); do
      kill -KILL -- "-$part" 2>/dev/null || true
    done
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  wait "$pid" || status=$?
  if [ "$status" != 0 ]; then
    echo "vqboard ended with exit code $status." >&2
    return 1
  fi
}
