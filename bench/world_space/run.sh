#!/bin/sh
# Builds the world quadtree benchmark (optimised, no sanitizers), installs its peer Bullet and prints the
# table: bench/world_space/run.sh [repeats]. BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-world_space}
PEERS="libbullet-dev"
if ! pkg-config --exists bullet; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target world_space_bench -j4
"$BUILD/bench/world_space/world_space_bench" "$@"
