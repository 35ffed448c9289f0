#!/bin/sh
# Builds and runs the lightmap compiler benchmark (optimised, no sanitizers) and prints its ratios.
# Usage: bench/lightmap_compiler/run.sh [benchmark flags]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-lightmaps}
PEERS="libbenchmark-dev libnvtt-bin"
if [ ! -d /usr/include/benchmark ] || ! command -v nvcompress >/dev/null; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target lightmap_compiler_bench -j4 >/dev/null
"$BUILD/bench/lightmap_compiler/lightmap_compiler_bench" "$@"
