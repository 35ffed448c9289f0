#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/zmfload/run.sh [work folder]
# (no peers to install: the floor is fread on the same bytes). BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF
cmake --build "$build" --target zmfload_bench -j 4
"$build"/bench/zmfload/zmfload_bench "$@"
