#!/usr/bin/env bash
# The sample run: copies the sample station's whole configuration from one server to another
# through the configuration file, and shows what came across.
#
#   1. vqserver with sim/server/stations/sample.station on a free loopback address
#   2. VQExtract EXPORT of it into sample.ini
#   3. a second, empty vqserver on another free address, and VQExtract IMPORT of sample.ini
#   4. VQExtract EXPORT of the second server into sample-again.ini
#   5. the file, and the difference between the two exports (VQIniDiff)
#
# The two exports differ in the DateGenerated line (VQIniDiff leaves it out) and in what the
# file carries one way only: the second server's own version, the ports' ZigBee network
# settings and every device's firmware version (hardware facts, never written back), a grade
# price after a missing level, hoses after a gap in their numbers or beyond the eighth, a card
# client's factor of 0 (sent as 1), and dates written with five decimals but read back with
# four. That difference is written down in scripts/sample.expected-diff (VQIniDiff's output);
# the script exits non-zero when the exports differ in anything else.
#
# Results: out/sample.ini and out/sample-again.ini (Latin-1 text with CRLF line ends, shown
# here in the terminal's character set), out/sample.log (the programs' and servers' output
# that is not shown) and out/build.log (the build). Each run works in a folder of its own and
# moves its results into out/ at the end, and each server takes a loopback address that is
# free at that moment, so two runs at once on one machine do not collide.
#
# Builds first with scripts/build.sh into build/ (VQ_BUILD_DIR chooses another folder;
# VQ_SKIP_BUILD=1 uses an existing build as it is); two runs at once build one after the other.
# Stops both servers whatever happens.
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
  # The log stays, also after a failure.
  cp "$log" "$out/sample.log" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# scripts/build.sh installs what is missing and builds (a no-op when the build is current);
# its output goes to out/build.log, and the lock keeps two builds out of one folder.
if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ ! -x "$bin/VQExtract" ] || [ ! -x "$bin/vqserver" ] ||
   [ ! -x "$bin/VQIniDiff" ]; then
  mkdir -p "$build"
  build_log=$work/build.log
  if flock "$build/.vq-build.lock" "$top/scripts/build.sh" "$build" >"$build_log" 2>&1; then
    cp "$build_log" "$out/build.log"
    echo "Build: finished in $build (log: out/build.log)."
  else
    cp "$build_log" "$out/build.log"
    echo "Build failed (log: out/build.log); its last lines:" >&2
    tail -n 20 "$build_log" >&2
    exit 1
  fi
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
      if [ -s "$ready" ]; then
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
