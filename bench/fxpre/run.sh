#!/usr/bin/env bash
# Builds and runs the FX preprocessor benchmark (Release) against GNU cpp -P; prints one table.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
command -v cpp >/dev/null || { apt-get update -qq && apt-get install -y -qq cpp; }
build="${BUILD_DIR:-$root/build-bench-fxpre}"   # BUILD_DIR picks the build folder
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target fxpre_bench -j4 >/dev/null
"$build/bench/fxpre/fxpre_bench" "${1:-30}"
