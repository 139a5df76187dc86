#!/usr/bin/env bash
# The project's test command: installs what is missing, builds everything, runs
# every suite, then builds and runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh

# The sources keep the project's clang-format style.
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

jobs=$(nproc)
bash tools/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUZ_WERROR=ON
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The sanitizer pass builds all four driver libraries (the plain-C slot test
# and the export check run over each) and the suites of one level of each
# descriptor version: IB65 stands for YAFFIL and IB71 for IB7, which differ
# from them only in their tables.
bash tools/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DQUZ_SANITIZE=ON -DQUZ_BUILD_BENCH=OFF -DQUZ_WERROR=ON \
  "-DQUZ_TEST_LEVELS=IB65;IB71"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The concurrency suite under ThreadSanitizer (tests/concurrency): threads on
# shared connections, command churn, lost servers and disconnects while
# threads fetch. Bounded by the script's own timeout.
QUZ_JOBS=$jobs bash tools/tsan.sh build/tsan

# A short bounded run of the metadata stream fuzzer (IB71 knows every field
# type, booleans included).
bash tools/fuzz.sh all 20

# The Windows deliverables: the cross builds (32-bit and 64-bit) with their
# export and layout checks, then the checks under Wine on a fresh prefix.
# Bounded: about four minutes on two cores once the packages are installed
# (the first run installs MinGW-w64, Wine with its i386 libraries and the
# 32-bit Firebird client and engine).
timeout 1200 bash -c 'bash tools/build-windows.sh && bash tools/wine-check.sh'
