#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/mesh_builder/run.sh [meshes]
# (the floor is meshoptimizer's vertex-cache call; libmeshoptimizer-dev comes with the project's
# packages). BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF
cmake --build "$build" --target mesh_builder_bench -j 4
"$build"/bench/mesh_builder/mesh_builder_bench "$@"
