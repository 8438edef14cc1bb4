#!/usr/bin/env bash
# The sample run: copies the sample station's whole configuration from one server to another
# through the configuration file, and shows what came across.
#
#   1. vqserver with sim/server/stations/sample.station on 127.0.5.1
#   2. VQExtract EXPORT of it into out/sample.ini
#   3. a second, empty vqserver on 127.0.5.2, and VQExtract IMPORT of out/sample.ini into it
#   4. VQExtract EXPORT of the second server into out/sample-again.ini
#   5. the file, and the difference between the two exports
#
# The two exports differ in the DateGenerated line and in what the file carries one way only:
# the second server's own version, the ports' ZigBee network settings and every device's
# firmware version (hardware facts, never written back), a grade price after a missing level,
# hoses after a gap in their numbers or beyond the eighth, a card client's factor of 0 (sent
# as 1), and dates written with five decimals but read back with four. That difference is
# written down in scripts/sample.expected-diff; the script exits non-zero when the exports
# differ in anything else.
#
# Builds first with scripts/build.sh into build/ (VQ_BUILD_DIR chooses another folder;
# VQ_SKIP_BUILD=1 uses an existing build as it is).
# Stops both servers whatever happens.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${VQ_BUILD_DIR:-$top/build}
bin=$build/bin
out=$top/out
first_address=127.0.5.1
second_address=127.0.5.2

# scripts/build.sh installs what is missing and builds (a no-op when the build is current).
if [ "${VQ_SKIP_BUILD:-0}" != 1 ] || [ ! -x "$bin/VQExtract" ] || [ ! -x "$bin/vqserver" ]; then
  "$top/scripts/build.sh" "$build"
fi

mkdir -p "$out/device"
rm -f "$out/sample.ini" "$out/sample-again.ini" "$out"/ready-* "$out"/vqserver-*.log
export VQ_ROOT=$out/device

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
trap stop_servers EXIT

# Starts vqserver on an address with the given options and waits until it listens.
start_server() {
  local address=$1
  shift
  local ready=$out/ready-$address
  "$bin/vqserver" --listen "$address" --ready-file "$ready" "$@" \
    >/dev/null 2>"$out/vqserver-$address.log" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1 200); do
    if [ -s "$ready" ]; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "vqserver on $address did not start:" >&2
      cat "$out/vqserver-$address.log" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "vqserver on $address did not get ready" >&2
  return 1
}

# The export with its date line left out, one line per line (no CR).
without_date() {
  tr -d '\r' <"$1" | grep -av '^DateGenerated='
}

start_server "$first_address" --state "$top/sim/server/stations/sample.station"
start_server "$second_address" --empty

echo "== Export of the sample station ($first_address) =="
"$bin/VQExtract" export "$out/sample.ini" "$first_address"
echo
echo "== Import into the empty server ($second_address) =="
"$bin/VQExtract" import "$out/sample.ini" "$second_address"
echo
echo "== Export of the second server =="
"$bin/VQExtract" export "$out/sample-again.ini" "$second_address"
stop_servers

echo
echo "== out/sample.ini =="
tr -d '\r' <"$out/sample.ini"

echo
echo "== Difference between out/sample.ini (-) and out/sample-again.ini (+), date line aside =="
difference=$(diff --unchanged-line-format='' --old-line-format='- %L' --new-line-format='+ %L' \
  <(without_date "$out/sample.ini") <(without_date "$out/sample-again.ini") || true)
printf '%s\n' "$difference"

if ! unexpected=$(diff <(printf '%s\n' "$difference") "$top/scripts/sample.expected-diff"); then
  echo
  echo "The exports differ in more than the date line and the one-way values" \
       "(scripts/sample.expected-diff):" >&2
  printf '%s\n' "$unexpected" >&2
  exit 1
fi
echo
echo "The exports differ only in the date line and in the one-way values listed in" \
     "scripts/sample.expected-diff."
