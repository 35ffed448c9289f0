#!/bin/sh
# Builds the HLSL benchmark (optimised, no sanitizers) and prints its table:
# bench/hlsl/run.sh [triangles] [frames]. BUILD_DIR picks the build folder. No peers to install.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-hlsl}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target bench_hlsl -j4 >/dev/null
"$BUILD/bench/hlsl/bench_hlsl" "$@"
