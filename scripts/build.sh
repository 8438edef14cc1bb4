#!/usr/bin/env bash
# Installs what is missing, then builds the project.
#
#   scripts/build.sh [folder] [cmake options...]
#
# The folder is optional (default build/); an argument that begins with "-" is an option, so
# `scripts/build.sh -DVQ_SANITIZE=address` builds into build/ with that option, and
# `scripts/build.sh build-asan -DVQ_SANITIZE=address` into build-asan/. Options go to cmake's
# configure step. VQ_JOBS sets the parallel jobs (default: the processors, at most 4, since the
# machines are shared).
#
# Says what it does: the packages it installs, the configuration, and the build's progress,
# on a terminal as one line that updates ("[120/388] Building ..."), otherwise as plain lines
# (every tenth of the build). VQ_BUILD_LOG=FILE also keeps the build's whole output there
# (scripts/sample.sh does, for out/build.log); errors are shown in full either way.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
dir=$top/build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  dir=$1
  shift
fi
jobs=${VQ_JOBS:-$(n=$(nproc); [ "$n" -gt 4 ] && n=4; echo "$n")}
log=${VQ_BUILD_LOG:-/dev/null}
: >"$log"
if [ -f "$dir/build.ninja" ]; then
  echo "Build: configuring $dir ..."
else
  echo "Build: first build into $dir (this takes a few minutes; later builds only redo what changed)."
  echo "Build: configuring $dir ..."
fi
configure_log=$(mktemp "${TMPDIR:-/tmp}/vqbuild-configure-XXXXXX")
if ! cmake -S "$top" -B "$dir" -G Ninja "$@" >"$configure_log" 2>&1; then
  cat "$configure_log" >>"$log"
  cat "$configure_log" >&2
  rm -f "$configure_log"
  echo "Build: the configuration of $dir failed." >&2
  exit 1
fi
cat "$configure_log" >>"$log"
rm -f "$configure_log"
echo "Build: compiling with $jobs jobs ..."

# Ninja's lines "[N/M] what" become the progress; every other line (a warning, an error, a
# failed command) is shown as it is.
progress() {
  local line tty=0 width=80 shown=-1 n m tenth
  if [ -t 1 ]; then
    tty=1
    width=$(tput cols 2>/dev/null || echo 80)
  fi
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
      n=${BASH_REMATCH[1]}
      m=${BASH_REMATCH[2]}
      if [ "$tty" = 1 ]; then
        line="Build: [$n/$m] ${BASH_REMATCH[3]}"
        printf '\r\033[K%s' "${line:0:$((width - 1))}"
      else
        tenth=$((n * 10 / m))
        if [ "$tenth" != "$shown" ]; then
          shown=$tenth
          echo "Build: [$n/$m] $((n * 100 / m))%"
        fi
      fi
    elif [ "$line" != "ninja: no work to do." ]; then
      [ "$tty" = 1 ] && printf '\r\033[K'
      printf '%s\n' "$line"
    fi
  done
  [ "$tty" = 1 ] && printf '\r\033[K'
  return 0
}
status=0
cmake --build "$dir" -j "$jobs" 2>&1 | progress || status=$?
if [ "$status" != 0 ]; then
  echo "Build: failed (exit code $status); the errors are above." >&2
  exit "$status"
fi
echo "Build: done, programs in $dir/bin."
