#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/waypoint_network/run_network_test.sh [sizes...]
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target network_test_bench -j 3 >/dev/null
"$build"/bench/waypoint_network/network_test_bench "$@"
