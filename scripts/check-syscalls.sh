#!/usr/bin/env bash
# Checks that the platform makes its system calls through its table (platform/src/sys/) and
# nowhere else: the undefined symbols of every object of libVQPlatform.so outside sys/ (nm -u)
# must hold none of the system calls below. The objects are what the compiler made, so a call
# through a macro, an inline function of a header or a fortified form (__read_chk, open64,
# __isoc99_fscanf) counts as much as one written out.
#
#   scripts/check-syscalls.sh [object folder]
#
# The folder defaults to build/platform/CMakeFiles/VQPlatform.dir/src (the objects by source
# folder, e.g. files/Files.cpp.o). Exits 0 when no raw call is found, 1 naming each object and
# its raw calls otherwise (by their plain names, sorted), 2 when there are no objects to look at.
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
objects=${1:-$top/build/platform/CMakeFiles/VQPlatform.dir/src}

# The system calls (and the C library calls that are little more than one) that only the
# table may make. Calls that cannot fail in a way the platform must handle stay allowed
# everywhere: getpid, gettid, the pthread calls, signal dispositions and masks, getenv.
seam_only=(
  open openat creat read write pread pwrite readv writev lseek close fsync fdatasync
  ftruncate truncate fstat stat lstat fstatat statx fstatfs statfs statvfs fstatvfs
  mkdir mkdirat rename renameat renameat2 unlink unlinkat rmdir remove readlink readlinkat
  symlink symlinkat link linkat chmod fchmod chown fchown utimensat futimens access faccessat
  opendir fdopendir readdir closedir scandir
  fopen fdopen freopen fclose fread fwrite fscanf fgets fputs fprintf fflush_unlocked
  mmap munmap mprotect mremap msync flock lockf fcntl ioctl dup dup2 dup3 pipe pipe2
  fork vfork execv execve execvp execveat posix_spawn posix_spawnp waitpid wait wait4 waitid
  kill tgkill syscall
  socket socketpair connect bind listen accept accept4 send sendto sendmsg recv recvfrom recvmsg
  setsockopt getsockopt shutdown poll ppoll select pselect epoll_create1 epoll_ctl epoll_wait
  eventfd signalfd timerfd_create timerfd_settime inotify_init1 inotify_add_watch
  clock_gettime gettimeofday time nanosleep clock_nanosleep usleep sleep uname
  shm_open shm_unlink memfd_create realpath getcwd chdir fchdir mkstemp mkdtemp tmpfile
)

# The calls that stay outside the plan on purpose, each with its object (path below the folder).
# The event loop's wake pipe is written from signal handlers and drained before each wait: a
# planned fault there would lose a signal or turn every later wait into a busy loop. Its clock
# times the waits: a planned clock fault must not make a wait endless.
outside_the_plan=(
  "channel/EventLoop.cpp.o: clock_gettime read write"
)

if [ ! -d "$objects" ]; then
  echo "check-syscalls: no folder $objects (build the project first)" >&2
  exit 2
fi

declare -A forbidden=()
for name in "${seam_only[@]}"; do forbidden[$name]=1; done
declare -A allowed=()
for entry in "${outside_the_plan[@]}"; do
  object=${entry%%:*}
  for name in ${entry#*:}; do allowed["$object $name"]=1; done
done

# open64 -> open, __open_2 -> open, __read_chk -> read, __isoc99_fscanf -> fscanf, ...
base_name() {
  local s=$1
  s=${s#__isoc99_}
  s=${s#__isoc23_}
  s=${s#__}
  s=${s%_chk}
  s=${s%_2}
  s=${s%64}
  printf '%s' "$s"
}

count=0
bad=0
while IFS= read -r -d '' file; do
  object=${file#"$objects"/}
  count=$((count + 1))
  case $object in sys/*) continue ;; esac
  raw=()
  while IFS= read -r symbol; do
    [ -n "$symbol" ] || continue
    symbol=${symbol%%@*}
    name=$(base_name "$symbol")
    if [ -n "${forbidden[$name]:-}" ] && [ -z "${allowed["$object $name"]:-}" ]; then
      raw+=("$name")
    fi
  done < <(nm -u --format=just-symbols "$file")
  if [ ${#raw[@]} -gt 0 ]; then
    echo "check-syscalls: raw system call outside the table: $object: $(printf '%s\n' "${raw[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//')" >&2
    bad=1
  fi
done < <(find "$objects" -name '*.o' -print0 | sort -z)

if [ "$count" = 0 ]; then
  echo "check-syscalls: no objects under $objects" >&2
  exit 2
fi
if [ "$bad" != 0 ]; then
  echo "check-syscalls: call these through platform/src/sys/Syscalls.h instead" >&2
  exit 1
fi
echo "check-syscalls: $count objects, no raw system call outside platform/src/sys/"
