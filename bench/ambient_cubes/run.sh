#!/bin/sh
# Builds and runs the ambient cube benchmark (optimised, no sanitizers) and prints its times.
# Usage: bench/ambient_cubes/run.sh [brushes, default 50]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-ambient-cubes}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target ambient_cubes_bench -j4 >/dev/null
"$BUILD/bench/ambient_cubes/ambient_cubes_bench" "$@"
