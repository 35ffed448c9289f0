#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/occlusion/run.sh [frames]
# (no peers to install: the floor is the same frame without occluders). BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF
cmake --build "$build" --target occlusion_bench -j 4
"$build"/bench/occlusion/occlusion_bench "$@"
