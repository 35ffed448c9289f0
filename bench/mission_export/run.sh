#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the ratio: bench/mission_export/run.sh [brushes] [entities] [repeats]
# (no peers to install: the floor is saving the same level as a level project in the same run).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target mission_export_bench -j 3 >/dev/null
"$build"/bench/mission_export/mission_export_bench "$@"
