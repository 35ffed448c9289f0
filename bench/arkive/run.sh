#!/usr/bin/env bash
# Installs the benchmark's peers (PhysicsFS, zip), builds Release with -DZINT_BENCH=ON and prints the
# table of ratios: bench/arkive/run.sh [work folder]; BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
./scripts/ensure-deps.sh scripts/apt-packages.txt scripts/bench-packages.txt
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF
cmake --build "$build" --target arkive_bench -j "$(nproc)"
"$build/bench/arkive/arkive_bench" "$@"
