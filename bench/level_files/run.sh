#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/level_files/run.sh [work folder] [repeats]
# (no peers to install: the floor is plain fwrite/fread of the same number of bytes in the same run).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target level_files_bench -j 4 >/dev/null
"$build"/bench/level_files/level_files_bench "$@"
