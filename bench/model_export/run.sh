#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/model_export/run.sh [work folder]
# (the floor is Assimp's read of the same file; libassimp-dev comes with the project's packages).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF
cmake --build "$build" --target model_export_bench -j 4
"$build"/bench/model_export/model_export_bench "$@"
