#!/usr/bin/env bash
# The technicians' tools for Windows: builds VQSetupCheck.exe, VQIniDiff.exe and VQExtract.exe
# with MinGW-w64 into build-win/ (and the service sources, compiled only), runs the checks of
# the Windows platform extensions and the tools' tests on the programs under Wine, with the
# same cases as on Linux, and packs the zip for technicians
# (build-win/VQTools-<version>-windows-x64.zip).
#
#   scripts/windows.sh            install what is missing (as root), build, test, pack
#
# The tests are the Linux build's (build/, or VQ_LINUX_BUILD): their program runner starts the
# Windows programs under Wine when VQ_WINE_TOOLS and VQ_WINE are set, and the export tests
# talk to the Linux vqserver on loopback. Wine's prefix lives in build-win/wineprefix; no
# display is needed (console programs). Left out under Wine, each for a reason of Wine or of
# Windows, not of the tools: the fault-seam export case (the seam is the Linux platform's),
# the fresh-file export (its check reads Unix mode bits, which Wine sets to 0640 for a file
# whose only access entry is the owner's) and the missing-root import (GetFileAttributesW is
# Win32's own there and reads "\config.ini" on the current drive).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=${VQ_JOBS:-2}
win=$top/build-win
linux=${VQ_LINUX_BUILD:-$top/build}
started=$SECONDS

wine_loader=/usr/lib/wine/wine64
packages=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
[ -x "$wine_loader" ] || packages+=(wine64)
if [ ${#packages[@]} -gt 0 ]; then
  echo "windows: installing ${packages[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi

echo "windows: building into $win"
cmake -S platform/win32 -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
ninja -C "$win" -j "$jobs"

tests=(inidiff_test setupcheck_test extract_export_test)
if [ ! -f "$linux/build.ninja" ]; then
  echo "windows: no Linux build in $linux; building it"
  VQ_JOBS=$jobs scripts/build.sh "$linux"
fi
ninja -C "$linux" -j "$jobs" "${tests[@]}" vqserver VQIniDiff VQSetupCheck VQExtract >/dev/null

export WINEPREFIX=$win/wineprefix WINEDEBUG=-all VQ_WINE=$wine_loader VQ_WINE_TOOLS=$win/bin
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows: making the Wine prefix"
  "$wine_loader" wineboot -i >/dev/null 2>&1 || true
fi
stop_wine() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

failed=0
run() {
  local name=$1
  shift
  echo "windows: $name under Wine"
  if ! "$linux/tests/bin/$name" --gtest_brief=1 "$@"; then failed=$((failed + 1)); fi
}
echo "windows: the platform's extensions under Wine"
if ! "$wine_loader" "$win/bin/VQExtensionsCheck.exe"; then failed=$((failed + 1)); fi
run inidiff_test
run setupcheck_test
run extract_export_test \
  --gtest_filter='-*FreshFile*:*ADevicePathThatCannotBeUsed*:*CannotTakeAllItsLines*'

# The sample station: VQExtract EXPORT and VERSION from a Linux vqserver on loopback, by the
# Linux program and by the Windows one under Wine; console and file must be the same (the
# DateGenerated line aside).
echo "windows: the sample station exported by VQExtract and VQExtract.exe"
sample=$win/sample
rm -rf "$sample"
mkdir -p "$sample/root"
server_pid=
address=
for attempt in $(seq 1 20); do
  candidate=127.0.$((RANDOM % 50 + 200)).$((RANDOM % 249 + 1))
  rm -f "$sample/ready"
  "$linux/bin/vqserver" --listen "$candidate" --ready-file "$sample/ready" \
    --state "$top/sim/server/stations/sample.station" >"$sample/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$sample/ready" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$sample/ready" ]; then
    address=$candidate
    break
  fi
  wait "$server_pid" 2>/dev/null || true
done
stop_all() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  stop_wine
}
trap stop_all EXIT
if [ -z "$address" ]; then
  echo "windows: vqserver did not start (log: $sample/server.log)"
  failed=$((failed + 1))
else
  for mode in EXPORT VERSION; do
    VQ_ROOT=$sample/root "$linux/bin/VQExtract" "$mode" "$sample/linux-$mode.ini" "$address" \
      >"$sample/linux-$mode.out" 2>&1 || echo "exit $?" >>"$sample/linux-$mode.out"
    VQ_ROOT=$sample/root "$wine_loader" "$win/bin/VQExtract.exe" "$mode" "$sample/windows-$mode.ini" \
      "$address" >"$sample/windows-$mode.out" 2>&1 || echo "exit $?" >>"$sample/windows-$mode.out"
    for side in linux windows; do
      sed 's/^DateGenerated=[^\r]*/DateGenerated=*/' "$sample/$side-$mode.ini" >"$sample/$side-$mode.masked"
    done
    if cmp -s "$sample/linux-$mode.out" "$sample/windows-$mode.out" &&
       cmp -s "$sample/linux-$mode.masked" "$sample/windows-$mode.masked" &&
       [ -s "$sample/linux-$mode.masked" ]; then
      echo "windows: $mode of the sample station: the same console and file ($(wc -c <"$sample/windows-$mode.ini") bytes)"
    else
      echo "windows: $mode of the sample station differs:"
      diff "$sample/linux-$mode.out" "$sample/windows-$mode.out" | head -20 || true
      diff "$sample/linux-$mode.masked" "$sample/windows-$mode.masked" | head -20 || true
      failed=$((failed + 1))
    fi
  done
fi

echo "windows: packing"
(cd "$win" && cpack -G ZIP >/dev/null && ls VQTools-*.zip)
echo "windows: done in $((SECONDS - started)) s"
[ $failed -eq 0 ] || { echo "windows: $failed test program(s) failed under Wine"; exit 1; }
