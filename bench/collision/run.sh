#!/bin/sh
# Builds and runs the collision benchmark (optimised, no sanitizers) and prints its table.
# Usage: bench/collision/run.sh [configurations]
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench-collision}
if ! pkg-config --exists ode; then
  apt-get install -y libode-dev || (apt-get update && apt-get install -y libode-dev)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target collision_bench -j4
"$BUILD/bench/collision/collision_bench" "${1:-100000}"
