#!/usr/bin/env bash
# Writes the export table of the Wine check client: the forwarded entries of
# Forwarded.spec, and a stub for every other entry that some driver build
# binds (the names in source/XoQuzBase.h) and that the Linux client exports.
# Usage: MakeSpec.sh LIBFBCLIENT OUTPUT.spec
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
client=$1
out=$2
has=$(nm -D --defined-only "$client" | awk '{print $NF}' | sort -u)
forwarded=$(sed -n 's/^@ stdcall \([A-Za-z_0-9]*\)(.*/\1/p' "$here/Forwarded.spec" | sort -u)
bound=$(sed -n 's/^ *{"\([A-Za-z_0-9]*\)", entry_levels::.*/\1/p' "$root/source/XoQuzBase.h")
[ -n "$bound" ] || { echo "MakeSpec.sh: no entry names found in source/XoQuzBase.h" >&2; exit 1; }
{
  grep -v '^#' "$here/Forwarded.spec"
  for name in $bound; do
    grep -qx "$name" <<<"$forwarded" && continue
    grep -qx "$name" <<<"$has" || continue
    echo "@ stub $name"
  done
} >"$out"
