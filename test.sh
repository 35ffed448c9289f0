#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh
jobs=$(nproc)
start=$(date +%s)
# clang compiles the instrumented build in about half GCC's time; the Release build of ./run.sh stays with GCC.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZINT_SANITIZE=ON -DZINT_TESTS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/asan -j "$jobs"
built=$(date +%s)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan-qt.supp"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Test cases run as separate processes, side by side, one per core.
status=0
ctest --test-dir build/asan --output-on-failure --timeout 600 -j "$jobs" || status=$?
done=$(date +%s)
echo "test.sh: build $(( built - start )) s, tests $(( done - built )) s, together $(( done - start )) s on $jobs cores"
exit "$status"
