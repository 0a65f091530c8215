#!/usr/bin/env bash
# Installs what is missing, builds the engine (Release, as ./run.sh does) with its
# Debian package (./run.sh --package) and a Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every test with CTest. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

"$root/run.sh" --package

cmake -S "$root" -B "$root/build/debug" -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON \
  -DORVANE_BUILD_TESTS=ON -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/debug" --parallel "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$root/build/debug"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
