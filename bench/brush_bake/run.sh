#!/bin/sh
# Builds and runs the brush bake benchmark (optimised, no sanitizers) and prints its ratio.
# Usage: bench/brush_bake/run.sh [threads, default 8]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-brush-bake}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target brush_bake_bench -j3 >/dev/null
"$BUILD/bench/brush_bake/brush_bake_bench" "$@"
