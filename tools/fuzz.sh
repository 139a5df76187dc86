#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) and runs them for a bounded time.
#
# Usage:
#   tools/fuzz.sh [seconds, default 60] [level IB71|IB65, default IB71]
#       the metadata stream reader of that level (the original form);
#   tools/fuzz.sh TARGET [seconds, default 60]
#       one target: metastream-IB71, metastream-IB65, sqlscan, dpb, script,
#       ini, winereg, connfile;
#   tools/fuzz.sh all [seconds per target, default 60]
#       every target in turn; stops at the first finding.
#
# The build folder is $QUZ_FUZZ_BUILD_DIR, or build/fuzz of the checkout. New
# inputs go to <build>/corpus-<target>; the seeds in tests/fuzz/corpus-<target>
# (tests/fuzz/corpus for the metadata stream) are only read. A finding stops
# the run with a non-zero exit and leaves crash-*, leak-* or timeout-* in
# <build>/findings-<target>/: minimise it with -minimize_crash=1 and keep it
# in the seed folder as a regression input.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${QUZ_FUZZ_BUILD_DIR:-$root/build/fuzz}
targets=(metastream-IB71 metastream-IB65 sqlscan dpb script ini winereg connfile)

usage() {
  sed -n '5,13p' "$0" >&2
  exit 2
}

is_number() { [[ $1 =~ ^[0-9]+$ ]]; }

# The executable and the seed folder of a known target name.
binary_of() {
  case $1 in
    metastream-IB71 | metastream-IB65) echo "quz_fuzz_metastream_${1#metastream-}" ;;
    *) echo "quz_fuzz_$1" ;;
  esac
}
seeds_of() {
  case $1 in
    metastream-*) echo "$root/tests/fuzz/corpus" ;;
    *) echo "$root/tests/fuzz/corpus-$1" ;;
  esac
}

selected=()
seconds=60
if [[ $# -eq 0 ]] || is_number "$1"; then
  seconds=${1:-60}
  level=${2:-IB71}
  [[ $level == IB71 || $level == IB65 ]] || usage
  selected=("metastream-$level")
elif [[ $1 == all ]]; then
  selected=("${targets[@]}")
  seconds=${2:-60}
else
  for known in "${targets[@]}"; do
    [[ $1 == "$known" ]] && selected=("$known")
  done
  [[ ${#selected[@]} -eq 1 ]] || usage
  seconds=${2:-60}
fi
is_number "$seconds" || usage

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUZ_SANITIZE=ON -DQUZ_BUILD_FUZZ=ON -DQUZ_BUILD_BENCH=OFF -DQUZ_BUILD_EXPERT=OFF >/dev/null
binaries=()
for target in "${selected[@]}"; do binaries+=("$(binary_of "$target")"); done
cmake --build "$dir" --target "${binaries[@]}"

for target in "${selected[@]}"; do
  binary=$(binary_of "$target")
  seeds=$(seeds_of "$target")
  mkdir -p "$dir/corpus-$target" "$dir/findings-$target"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$dir/findings-$target/")
  # The metadata stream reader must refuse absurd lengths before allocating.
  [[ $target == metastream-* ]] && options+=(-malloc_limit_mb=16)
  [[ -f $root/tests/fuzz/$target.dict ]] && options+=(-dict="$root/tests/fuzz/$target.dict")
  echo "== $target: $seconds s" >&2
  (cd "$dir" && "./tests/fuzz/$binary" "${options[@]}" "corpus-$target" "$seeds")
done
