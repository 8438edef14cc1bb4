#!/usr/bin/env bash
# Installs the build into an empty temporary prefix with `cmake --install`, moves the tree
# elsewhere, and runs its programs from there: VQExtract without arguments (usage, exit -1) and
# a VERSION of a station served by the installed vqserver on a loopback address (again under a
# VQ_FAULTS plan, which the tree ignores and the build's own VQExtract obeys), --help of
# every program, and the first commands of the tree's README. Then builds the
# Debian package with cpack, extracts it with dpkg-deb -x into a temporary folder (it is never
# installed on this machine) and runs the same checks on its tree.
#
#   install_test.sh <build folder> <cmake> <cpack>
set -euo pipefail
build=$1
cmake=$2
cpack=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/vqinstall-test-XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Scripts in bin/ (vqextract-backup) load no libraries and carry no run path.
is_script() {
  [ "$(head -c 2 "$1")" = '#!' ]
}

# Programs and libraries of the tree resolve every library inside it, never in the build.
check_libraries() {
  local tree=$1 file deps
  for file in "$tree"/bin/* "$tree"/lib/*.so; do
    is_script "$file" && continue
    deps=$(env -u LD_LIBRARY_PATH ldd "$file" 2>&1) || fail "ldd $file: $deps"
    if grep -q "not found" <<<"$deps"; then fail "$file misses a library:"$'\n'"$deps"; fi
    if grep -q "$build" <<<"$deps"; then fail "$file loads from the build folder:"$'\n'"$deps"; fi
    local lib
    for lib in $(sed -n 's/^[[:space:]]*libVQ[A-Za-z0-9]*\.so => \([^ ]*\) .*/\1/p' <<<"$deps"); do
      case $(realpath "$lib") in
        "$(realpath "$tree")"/lib/*) ;;
        *) fail "$file takes $lib from outside the tree" ;;
      esac
    done
  done
}

# Run paths: programs $ORIGIN/../lib, libraries $ORIGIN, nothing else (no build folder, no
# empty entry, which would mean the current folder).
check_run_paths() {
  local tree=$1 file expected paths
  for file in "$tree"/bin/* "$tree"/lib/*.so; do
    is_script "$file" && continue
    case $file in
      */bin/*) expected='$ORIGIN/../lib' ;;
      *) expected='$ORIGIN' ;;
    esac
    paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    [ "$paths" = "$expected" ] || fail "$file has the run path [$paths], not [$expected]"
  done
}

# The layout: programs in bin/, libraries in lib/, no test program.
check_layout() {
  local tree=$1 name
  for name in VQExtract vqserver; do
    [ -x "$tree/bin/$name" ] || fail "$tree/bin/$name missing"
  done
  for name in libVQPlatform.so libVQClient.so libVQSetTCPIP.so; do
    [ -f "$tree/lib/$name" ] || fail "$tree/lib/$name missing"
  done
  if ls "$tree/bin" | grep -E '(_test|^VQTestChild|^fuzz_|^vqbench)' >/dev/null; then
    fail "test programs installed: $(ls "$tree/bin" | tr '\n' ' ')"
  fi
  [ -f "$tree/share/vqforecourt/stations/sample.station" ] || fail "sample station missing"
  [ -f "$tree/share/vqforecourt/samples/pen-drive/VQSetup.scp" ] || fail "sample pen drive missing"
  [ -f "$tree/share/vqforecourt/README.md" ] || fail "README of the tree missing"
  # The tree's README speaks of the tree: no source checkout's folders.
  if grep -nE 'scripts/|build/bin|sim/board/samples' "$tree/share/vqforecourt/README.md"; then
    fail "the tree's README names folders of a source checkout"
  fi
}

# Every program of the tree answers --help with its usage (a first line that names it) and its
# exit codes, on standard output, with exit code 0, and without waiting for anything.
check_help() {
  local tree=$1 file name rc
  mkdir -p "$work/help-root"
  for file in "$tree"/bin/*; do
    name=$(basename "$file")
    rc=0
    env -u LD_LIBRARY_PATH VQ_ROOT="$work/help-root" timeout 10 "$file" --help \
      </dev/null >"$work/help.out" 2>"$work/help.err" || rc=$?
    [ "$rc" -eq 0 ] || fail "$name --help exited with $rc: $(cat "$work/help.out" "$work/help.err")"
    head -n 1 "$work/help.out" | grep -qF "$name" ||
      fail "$name --help printed no usage line naming it: $(cat "$work/help.out")"
    grep -qiE 'exit (code|status)' "$work/help.out" ||
      fail "$name --help names no exit codes: $(cat "$work/help.out")"
  done
}

# The first commands of the tree's README (its first sh block under "## First commands"), run
# as written from the tree, with T the tree and ADDR a loopback address of the test's own.
check_first_commands() {
  local tree=$1 address=$2 run=$work/first-$2 pid rc=0
  mkdir -p "$run/home"
  awk '/^## First commands/ { section = 1; next }
       section && /^```sh$/ { block = 1; next }
       block && /^```$/ { exit }
       block && !/^(T|ADDR)=/ { print }' "$tree/share/vqforecourt/README.md" >"$run/first.sh"
  grep -q 'VQExtract' "$run/first.sh" || fail "no first commands in the tree's README"
  cd "$run"
  # In a process group of its own (setsid: the pid is the group's), so that whatever the
  # commands left running (the server, when a later command failed) ends with the group.
  env -u LD_LIBRARY_PATH -u VQ_BIN HOME="$run/home" VQ_ROOT="$run/home/vqroot" T="$tree" \
    ADDR="$address" setsid timeout 60 bash -euo pipefail "$run/first.sh" >"$run/first.out" 2>&1 &
  pid=$!
  wait "$pid" || rc=$?
  kill -TERM -- "-$pid" 2>/dev/null || true
  cd "$work"
  [ "$rc" -eq 0 ] || fail "the README's first commands failed ($rc):"$'\n'"$(cat "$run/first.sh")"$'\n'"$(cat "$run/first.out")"
  grep -q '^\[Application\]' "$run/home/vq-first/station.ini" ||
    fail "the README's first commands wrote no export: $(cat "$run/first.out")"
}

# Runs the tree's programs from another folder, with nothing pointing at the build.
check_runs() {
  local tree=$1 address=$2 run=$work/run-$2 rc=0
  mkdir -p "$run/root"
  cd "$run"
  env -u LD_LIBRARY_PATH -u VQ_BIN VQ_ROOT="$run/root" "$tree/bin/VQExtract" >usage.txt 2>&1 || rc=$?
  [ "$rc" -eq 255 ] || fail "VQExtract without arguments exited with $rc: $(cat usage.txt)"
  grep -q "VERSION" usage.txt || fail "VQExtract printed no usage: $(cat usage.txt)"

  env -u LD_LIBRARY_PATH VQ_ROOT="$run/root" "$tree/bin/vqserver" --listen "$address" \
    --state "$tree/share/vqforecourt/stations/sample.station" --ready-file "$run/ready" \
    >server.out 2>server.err &
  server_pid=$!
  for _ in $(seq 1 200); do
    [ -e "$run/ready" ] && break
    kill -0 "$server_pid" 2>/dev/null || fail "vqserver did not start: $(cat server.err)"
    sleep 0.05
  done
  [ -e "$run/ready" ] || fail "vqserver on $address did not get ready"
  rc=0
  env -u LD_LIBRARY_PATH -u VQ_BIN VQ_ROOT="$run/root" "$tree/bin/VQExtract" VERSION "$run/version.ini" \
    "$address" >extract.txt 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || fail "VQExtract VERSION exited with $rc: $(cat extract.txt)"
  grep -q '^\[Application\]' "$run/version.ini" || fail "no [Application] in the VERSION file"
  grep -q '^\[Port' "$run/version.ini" || fail "no port in the VERSION file"
  # The tree's platform library has no fault seam: a plan that fails every writing open in the
  # build's own programs leaves the tree's programs alone.
  rc=0
  env -u LD_LIBRARY_PATH -u VQ_BIN VQ_ROOT="$run/root" VQ_FAULTS='openwrite@1+=EROFS' "$tree/bin/VQExtract" \
    VERSION "$run/unfaulted.ini" "$address" >unfaulted.txt 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && grep -q '^\[Application\]' "$run/unfaulted.ini" ||
    fail "the tree's VQExtract obeyed VQ_FAULTS (exit $rc): $(cat unfaulted.txt)"
  env -u LD_LIBRARY_PATH -u VQ_BIN VQ_ROOT="$run/root" VQ_FAULTS='openwrite@1+=EROFS' "$build/bin/VQExtract" \
    VERSION "$run/faulted.ini" "$address" >faulted.txt 2>&1 || true
  [ ! -e "$run/faulted.ini" ] && grep -q 'write protected' faulted.txt ||
    fail "the build's VQExtract wrote its file under VQ_FAULTS, so the plan proves nothing: $(cat faulted.txt)"
  kill -TERM "$server_pid"
  rc=0
  wait "$server_pid" || rc=$?
  server_pid=
  [ "$rc" -eq 0 ] || fail "vqserver ended with $rc on SIGTERM: $(cat server.err)"
  cd "$work"
}

echo "== cmake --install into an empty prefix"
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "install: $(cat "$work/install.log")"
# Moved after installing: the tree must not depend on where it was put.
mv "$work/prefix" "$work/moved"
check_layout "$work/moved"
check_libraries "$work/moved"
check_run_paths "$work/moved"
check_runs "$work/moved" 127.0.77.1
check_help "$work/moved"
check_first_commands "$work/moved" 127.0.77.3

echo "== cpack, dpkg-deb -x"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/vqforecourt_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no package made: $(cat "$work/cpack.log")"
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: vqforecourt$' <<<"$info" || fail "package name: $info"
grep -q '^ Maintainer: ' <<<"$info" || fail "no maintainer: $info"
grep -q '^ Depends: .*libstdc++' <<<"$info" || fail "depends lists no libstdc++: $info"
dpkg-deb -x "$deb" "$work/deb"
check_layout "$work/deb/opt/vqforecourt"
check_libraries "$work/deb/opt/vqforecourt"
check_run_paths "$work/deb/opt/vqforecourt"
check_runs "$work/deb/opt/vqforecourt" 127.0.77.2
check_help "$work/deb/opt/vqforecourt"
echo "installed tree and package run"
