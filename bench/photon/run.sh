#!/bin/sh
# Builds and runs the photon renderer benchmark (optimised, no sanitizers) and prints its table of ratios.
# Usage: bench/photon/run.sh [benchmark flags]; BUILD_DIR picks the build folder.
set -e
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build/bench-photon}
PEERS="libbenchmark-dev libembree-dev libnanoflann-dev"
if [ ! -d /usr/include/embree3 ] || [ ! -f /usr/include/nanoflann.hpp ] || [ ! -d /usr/include/benchmark ]; then
  apt-get install -y $PEERS || (apt-get update && apt-get install -y $PEERS)
fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target photon_bench -j4 >/dev/null
"$BUILD/bench/photon/photon_bench" "$@"
