#!/usr/bin/env bash
# Builds and runs the VScript benchmark (Release); prints one table: bench/vscript/run.sh [blocks]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench-vscript}"   # BUILD_DIR picks the build folder
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target vscript_bench -j4 >/dev/null
"$build/bench/vscript/vscript_bench" "${1:-50000}"
