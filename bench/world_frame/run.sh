#!/bin/sh
# Builds the World frame benchmark (optimised, no sanitizers), installs its peer Bullet and prints the
# table: bench/world_frame/run.sh [frames]. BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-world_frame}
PEERS="libbullet-dev"
if ! pkg-config --exists bullet; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target world_frame_bench -j4
"$BUILD/bench/world_frame/world_frame_bench" "$@"
