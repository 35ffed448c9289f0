#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/world_objects/run.sh [repeats] [objects]
# (a count of objects measures that size alone, for a cache profile)
# (no peers to install: the peer is a plain std::unordered_map doing the same lookups and attaching the
# same references in the same run).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target world_objects_bench -j 4 >/dev/null
"$build"/bench/world_objects/world_objects_bench "$@"
