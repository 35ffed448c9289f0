#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints one grid edit over 5,000 selected brushes beside the
# script path's per-brush writes, with their ratio: bench/brush_grid_edit/run.sh [benchmark options]
# (Google Benchmark from scripts/bench-packages.txt). BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v apt-get >/dev/null && dpkg -s libbenchmark-dev >/dev/null 2>&1 || apt-get install -y libbenchmark-dev
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target brush_grid_edit_bench -j 3 >/dev/null
"$build"/bench/brush_grid_edit/brush_grid_edit_bench "$@"
