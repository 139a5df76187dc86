#!/usr/bin/env bash
# Builds the concurrency suite (tests/concurrency) with ThreadSanitizer and
# runs it under a time limit: one client API level (IB65), no expert line, no
# benchmarks. A race report stops the run at once (halt_on_error); a hang is
# ended by the suite's own watchdog, which prints every thread's stack.
# tests/concurrency/tsan.supp may only name the Firebird client's and engine's
# libraries.
# Usage: tools/tsan.sh [build dir, default build/tsan] [gtest filter]
# QUZ_JOBS limits the build's parallel jobs; QUZ_CONCURRENCY_PERCENT scales the
# suite's counts (100 by default); QUZ_WATCHDOG_SECONDS is each case's limit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build/tsan}
filter=${2:-*}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUZ_TSAN=ON \
  -DQUZ_BUILD_EXPERT=OFF -DQUZ_BUILD_BENCH=OFF -DQUZ_WERROR=ON -DQUZ_TEST_LEVELS=IB65 >/dev/null
cmake --build "$dir" --target quz_concurrency_tests ${QUZ_JOBS:+-j "$QUZ_JOBS"}

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/concurrency/tsan.supp"
export QUZ_WATCHDOG_SECONDS=${QUZ_WATCHDOG_SECONDS:-240}
# The whole suite takes a few minutes on two cores; the limit is a backstop
# for a hang the watchdog cannot see (one outside the guarded cases).
timeout -k 30 900 "$dir/tests/concurrency/quz_concurrency_tests" --gtest_brief=1 \
  "--gtest_filter=$filter"
