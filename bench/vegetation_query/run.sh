#!/bin/sh
# Builds the vegetation query benchmark (optimised, no sanitizers), installs its peer Bullet and prints
# the table: bench/vegetation_query/run.sh [queries]. BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-vegetation_query}
PEERS="libbullet-dev"
if ! pkg-config --exists bullet; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target vegetation_query_bench -j3
"$BUILD/bench/vegetation_query/vegetation_query_bench" "$@"
