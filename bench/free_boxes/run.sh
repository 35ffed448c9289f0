#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the ratio: bench/free_boxes/run.sh [waypoints] [brushes]
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target free_boxes_bench -j 3 >/dev/null
"$build"/bench/free_boxes/free_boxes_bench "$@"
