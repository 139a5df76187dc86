#!/usr/bin/env bash
# Checks that each driver library given exports exactly one defined dynamic
# symbol, getSQLDriverINTERBASE: nothing of the database library or the
# run-time leaks into the export table.
set -euo pipefail
status=0
for lib in "$@"; do
  symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort -u)
  if [ "$symbols" != "getSQLDriverINTERBASE" ]; then
    echo "$lib exports:" >&2
    echo "$symbols" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# driver builds export getSQLDriverINTERBASE alone"
exit $status
