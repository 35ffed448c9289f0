#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/zmfload/run.sh [work folder]
# (no peers to install: the floor is fread on the same bytes).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF
cmake --build build/bench --target zmfload_bench -j "$(nproc)"
build/bench/bench/zmfload/zmfload_bench "$@"
