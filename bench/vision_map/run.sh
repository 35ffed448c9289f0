#!/bin/sh
# Builds the vision map benchmark (optimised, no sanitizers) and prints the table:
# bench/vision_map/run.sh [side ...] (default 512 2048). No peers to install: the table compares the time
# per cell at each side with the first. BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-vision_map}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target vision_map_bench -j4
"$BUILD/bench/vision_map/vision_map_bench" "$@"
