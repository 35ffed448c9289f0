#!/bin/sh
# Builds the render benchmarks in Release and prints their tables.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench-render}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_render_sort -j4 | grep -E "error|FAILED" && exit 1 || true
"$build/bench/render/bench_render_sort"
