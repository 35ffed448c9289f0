#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the ratio and the generation rate:
# bench/grass_vision/run.sh [brute-force pixel step] [generated points]. BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target grass_vision_bench -j 3 >/dev/null
"$build"/bench/grass_vision/grass_vision_bench "$@"
