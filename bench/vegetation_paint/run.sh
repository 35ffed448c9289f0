#!/bin/sh
# Builds and runs the vegetation paint benchmark (optimised, no sanitizers) and prints its ratio.
# Usage: bench/vegetation_paint/run.sh [repeats] [paint | plain] (a word: only the timed stroke); BUILD_DIR
# picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-vegetation_paint}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target vegetation_paint_bench -j3 >/dev/null
"$BUILD/bench/vegetation_paint/vegetation_paint_bench" "$@"
