#!/usr/bin/env bash
# What the shared libraries export, and the run paths of the build tree:
# - libVQLog.so (and its test build) exactly the entry points of service/ServiceEntry.h
#   (DllMain and the VQL_ calls; the test build adds its hook of service/TestHooks.cpp),
#   libVQSetTCPIP.so exactly the calls of VQSetTCPIP.h, libVQClient.so exactly the calls of
#   VQClient.h: a name of their own code or of a static library linked into them (CStr, CLog,
#   ...) would bind another library's calls of the same name to theirs;
# - libVQPlatform.so only names that its headers declare (VQAPI), no C++ name, and its build
#   without the fault seam (lib/shipped/, the one installed) the same names;
# - every program and library of bin/, tests/bin/ and lib/ has a run path without an empty entry (the
#   empty entry means the current folder).
#
#   exports_test.sh <build folder> <source folder>
set -uo pipefail
build=$1
source=$2
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The defined dynamic symbols of a library, one name a line, sorted.
exported() {
  nm -D --defined-only "$1" | awk '{print $NF}' | sort -u
}
# The names a header declares with the given export macro at the start of a line.
declared() {
  sed -n "s/^$2[^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p" "$1" | sort -u
}
# The library exports exactly the names given on standard input.
exports_exactly() {
  local library=$1 expected actual
  expected=$(sort -u)
  if [ ! -f "$library" ]; then
    fail "$library missing"
    return
  fi
  if [ -z "$expected" ]; then
    fail "no names declared for $library (header not parsed)"
    return
  fi
  actual=$(exported "$library")
  if [ "$actual" != "$expected" ]; then
    fail "$library exports other names than its interface:"$'\n'"$(diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | sed 's/^</missing:/; s/^>/extra:  /')"
  fi
}

entry_points=$(declared "$source/service/ServiceEntry.h" VQL_EXPORT)
exports_exactly "$build/lib/libVQLog.so" <<<"$entry_points"
exports_exactly "$build/lib/libVQLogFaulty.so" <<<"$entry_points"$'\n'"$(declared "$source/service/TestHooks.cpp" VQL_EXPORT)"
declared "$source/sim/settcpip/include/VQSetTCPIP.h" VQSETTCPIP_API | exports_exactly "$build/lib/libVQSetTCPIP.so"
declared "$source/client/include/VQClient.h" VQCLIENT_API | exports_exactly "$build/lib/libVQClient.so"

# The platform: every exported name is declared by one of its headers.
platform_names=$(cat "$source"/platform/include/windows.h "$source"/platform/include/vq/*.h |
                 sed -n 's/^VQAPI[^(]*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort -u)
if [ -z "$platform_names" ]; then
  fail "no names declared by the platform's headers (headers not parsed)"
else
  undeclared=$(comm -13 <(echo "$platform_names") <(exported "$build/lib/libVQPlatform.so"))
  [ -z "$undeclared" ] || fail "libVQPlatform.so exports names its headers do not declare:"$'\n'"$undeclared"
fi
# The build of it that is installed (lib/shipped/, without the fault seam) exports the same
# names, so that what the programs were linked against is there.
shipped=$build/lib/shipped/libVQPlatform.so
if [ ! -f "$shipped" ]; then
  fail "no $shipped (the platform library that is installed)"
else
  differ=$(diff <(exported "$build/lib/libVQPlatform.so") <(exported "$shipped"))
  [ -z "$differ" ] || fail "the installed platform library exports other names than the build's:"$'\n'"$differ"
fi

# Run paths: no empty entry anywhere (a leading, trailing or doubled ':').
checked=0
for file in "$build"/bin/* "$build"/tests/bin/* "$build"/lib/*.so "$build"/lib/shipped/*.so "$build"/tests/*/vendor/*.so; do
  [ -f "$file" ] || continue
  head -c 4 "$file" | grep -q $'^\x7fELF' || continue
  checked=$((checked + 1))
  while read -r path; do
    case ":$path:" in
      *::*) fail "$file has an empty run path entry: [$path]" ;;
    esac
  done < <(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done
[ "$checked" -gt 0 ] || fail "no program or library found under $build"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "exports and run paths as intended"
