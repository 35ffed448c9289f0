#!/bin/sh
# Builds and runs the terrain lightmap benchmark (optimised, no sanitizers) and prints its ratio.
# Usage: bench/terrain_lightmap/run.sh [threads, default 8]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-terrain-lightmap}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target terrain_lightmap_bench -j3 >/dev/null
"$BUILD/bench/terrain_lightmap/terrain_lightmap_bench" "$@"
