#!/bin/sh
# Builds and runs the collision benchmark (optimised, no sanitizers) and prints its table.
# Usage: bench/collision/run.sh [box/sphere configurations]
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-collision}
PEERS="libode-dev libbullet-dev libembree-dev"
if ! pkg-config --exists ode bullet || [ ! -d /usr/include/embree3 ]; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target collision_bench ray_bench -j4
"$BUILD/bench/collision/collision_bench" "${1:-100000}"
"$BUILD/bench/collision/ray_bench"
