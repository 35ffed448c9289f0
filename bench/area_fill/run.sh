#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the ratio: bench/area_fill/run.sh [points]
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target area_fill_bench -j 3 >/dev/null
"$build"/bench/area_fill/area_fill_bench "$@"
