#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/freeze_lists/run.sh [repeats]
# (no peers to install: the table compares the time per object at 10k and 100k objects with 1k).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target freeze_lists_bench -j 4 >/dev/null
"$build"/bench/freeze_lists/freeze_lists_bench "$@"
