#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/vis_bsp/run.sh [face counts...]
# (no peers to install: the table compares time and tree size per face at each size with the first).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target vis_bsp_bench -j 4 >/dev/null
"$build"/bench/vis_bsp/vis_bsp_bench "$@"
