#!/usr/bin/env bash
# The system code builds against the real Win32 headers as well: the platform's <windows.h>
# declares Win32 names alone (its own extensions come from vq/ headers, included by name), and
# no source above the platform spells a 16-bit character type where WCHAR is meant.
#
#   win32_names_check.sh C++-COMPILER SOURCE-TOP
set -u
cxx=$1
top=$2
failed=0
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <windows.h>\n' >"$probe/probe.cpp"

# Names that the preprocessed header declares or uses, and macros it defines (VQAPI, the
# platform's export spelling, expands away in every declaration and is the one allowed).
if ! "$cxx" -std=c++20 -I"$top/platform/include" -E -P "$probe/probe.cpp" -o "$probe/out.i"; then
  echo "FAIL: <windows.h> does not preprocess"
  exit 1
fi
"$cxx" -std=c++20 -I"$top/platform/include" -E -dM "$probe/probe.cpp" -o "$probe/macros.txt"
names=$(grep -oE '\bVQ[A-Za-z0-9_]*' "$probe/out.i" | sort -u)
macros=$(grep -oE '^#define VQ[A-Za-z0-9_]*' "$probe/macros.txt" | sed 's/#define //' |
         grep -vx 'VQAPI' | sort -u)
if [ -n "$names$macros" ]; then
  echo "FAIL: <windows.h> brings platform extensions into scope:" $names $macros
  failed=1
fi

# Each extension header declares what the system code reaches by name.
for pair in devpath.h:VQOpenStream devpath.h:VQTruncateStream devpath.h:VQCreatePrivateFile \
            seh.h:VQRunGuarded seh.h:VQSetAlignmentTrap fileid.h:VQGetFileIdentity \
            filewatch.h:VQWatchStreamFile cmdline.h:VQSplitCommandLine; do
  header=${pair%%:*}
  name=${pair#*:}
  printf '#include "vq/%s"\nauto* probe = &%s;\n' "$header" "$name" >"$probe/ext.cpp"
  if ! "$cxx" -std=c++20 -I"$top/platform/include" -fsyntax-only "$probe/ext.cpp" 2>/dev/null; then
    echo "FAIL: vq/$header does not declare $name"
    failed=1
  fi
done

# 16-bit character spellings in the system code: wide literals go through TEXT().
hits=$(cd "$top" && grep -rnE '(^|[^[:alnum:]_'"'"'])u["'"'"']|\bchar16_t\b|std::u16string' \
         --include='*.cpp' --include='*.h' common extract service tools)
if [ -n "$hits" ]; then
  echo "FAIL: 16-bit character spellings where WCHAR or TEXT() is meant:"
  echo "$hits"
  failed=1
fi
# GCC-only spellings that a macro of vq/compiler.h stands for.
hits=$(cd "$top" && grep -rnE '__attribute__|__declspec' --include='*.cpp' --include='*.h' \
         common extract service tools)
if [ -n "$hits" ]; then
  echo "FAIL: compiler attributes spelled out instead of through vq/compiler.h:"
  echo "$hits"
  failed=1
fi
[ $failed -eq 0 ] && echo "win32 names: the platform's <windows.h> and the system code are clean"
exit $failed
