#!/bin/sh
# Builds the render benchmarks in Release and prints their tables: the render group sort beside std::sort,
# and the software rasteriser beside Mesa's llvmpipe (EGL surfaceless) on one recorded 1280 x 720 frame.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench-render}
if ! pkg-config --exists egl glesv2; then
  apt-get install -y libegl-dev libgles-dev libegl-mesa0 >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_render_sort bench_render_raster -j4 >/dev/null
"$build/bench/render/bench_render_sort"
echo
raster=$build/bench/render/bench_render_raster
cores=$(nproc)
set -- $("$raster" ours)
ours_s=$2 pixels=$3 tris=$4
set -- $(LP_NUM_THREADS=1 "$raster" llvmpipe)
lp1_s=$2
set -- $(LP_NUM_THREADS=$cores "$raster" llvmpipe)
lpn_s=$2
awk -v o="$ours_s" -v a="$lp1_s" -v b="$lpn_s" -v p="$pixels" -v t="$tris" -v c="$cores" 'BEGIN {
  printf "%-28s %14s %14s %10s\n", "renderer (1280x720 frame)", "triangles/s", "pixels/s", "ours/it"
  printf "%-28s %14.0f %14.0f %10s\n", "ours, 1 thread", t / o, p / o, "1.00"
  printf "%-28s %14.0f %14.0f %10.2f\n", "llvmpipe, 1 thread", t / a, p / a, a / o
  printf "%-28s %14.0f %14.0f %10.2f\n", "llvmpipe, " c " threads", t / b, p / b, b / o
  printf "ours/it = llvmpipe time / our time (target: at least 0.5 against llvmpipe on 1 thread)\n"
}'
