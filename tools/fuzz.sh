#!/usr/bin/env bash
# Builds the metadata stream fuzz targets in build/fuzz (clang, address and
# undefined-behaviour sanitizers) and runs one for a bounded time.
# Usage: tools/fuzz.sh [seconds, default 60] [level IB71|IB65, default IB71]
# New inputs go to build/fuzz/corpus-<level>; the seeds in tests/fuzz/corpus
# are only read. A finding stops the run and leaves crash-* in build/fuzz.
set -euo pipefail
seconds=${1:-60}
level=${2:-IB71}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUZ_SANITIZE=ON -DQUZ_BUILD_FUZZ=ON -DQUZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target "quz_fuzz_metastream_$level"
mkdir -p "$dir/corpus-$level"
cd "$dir"
"./tests/fuzz/quz_fuzz_metastream_$level" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=1024 -malloc_limit_mb=16 -print_final_stats=1 "corpus-$level" "$root/tests/fuzz/corpus"
