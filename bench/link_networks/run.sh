#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the ratios: bench/link_networks/run.sh [waypoints]
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target link_networks_bench -j 3 >/dev/null
"$build"/bench/link_networks/link_networks_bench "$@"
