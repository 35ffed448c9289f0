#!/bin/sh
# Builds and runs the terrain height stroke benchmark (optimised, no sanitizers) and prints its table.
# Usage: bench/terrain_height_stroke/run.sh [repeats]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-terrain}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target terrain_height_stroke_bench -j4 >/dev/null
"$BUILD/bench/terrain_height_stroke/terrain_height_stroke_bench" "$@"
