#!/usr/bin/env bash
# Checks the Windows driver DLLs given: each exports exactly one function,
# getSQLDriverINTERBASE, undecorated and as ordinal 1, and imports only system
# DLLs (the compiler's run-time libraries are linked in, so a DLL is one file).
# Usage: CheckPeExports.sh OBJDUMP DLL...
set -euo pipefail
objdump=$1; shift
system_dlls='^(KERNEL32|msvcrt|ADVAPI32|USER32)\.dll$'
status=0
for dll in "$@"; do
  table=$("$objdump" -p "$dll")
  # Lines of the name table look like "[   0] getSQLDriverINTERBASE"; the
  # address table gives each entry's ordinal as "+base[   1]".
  names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
          sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
  ordinals=$(sed -n 's/.*+base\[ *\([0-9]*\)\].*/\1/p' <<<"$table")
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table")
  if [ "$names" != "getSQLDriverINTERBASE" ] || [ "$ordinals" != "1" ]; then
    echo "$dll exports (names / ordinals):" >&2
    echo "$names / $ordinals" >&2
    status=1
  fi
  if grep -qvE "$system_dlls" <<<"$imports"; then
    echo "$dll imports more than system DLLs:" >&2
    echo "$imports" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# driver DLLs export getSQLDriverINTERBASE alone, as ordinal 1"
exit $status
