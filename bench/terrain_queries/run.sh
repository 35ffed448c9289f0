#!/bin/sh
# Builds and runs the terrain query benchmark (optimised, no sanitizers) and prints its table.
# Usage: bench/terrain_queries/run.sh [rays] [work folder]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-terrain}
PEERS="libbullet-dev libembree-dev"
if ! pkg-config --exists bullet || [ ! -d /usr/include/embree3 ]; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target terrain_queries_bench -j4 >/dev/null
"$BUILD/bench/terrain_queries/terrain_queries_bench" "$@"
