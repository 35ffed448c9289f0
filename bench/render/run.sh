#!/bin/sh
# Builds the render benchmarks in Release and prints their tables: the render group sort beside std::sort,
# and the software rasteriser beside Mesa's llvmpipe (EGL surfaceless) on one recorded 1280 x 720 frame, each
# on one thread and on every core; then the same frame through a skinning vertex shader and a textured, lit pixel
# shader (our interpreter against llvmpipe's equivalent GLSL pair).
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
seconds() { shift; echo "$1"; }
table() {
  mode=$1 title=$2 target=$3
  set -- $(ZINT_RASTER_THREADS=1 "$raster" ours $mode)
  ours1_s=$2 pixels=$3 tris=$4
  ours_n=$(seconds $(env -u ZINT_RASTER_THREADS "$raster" ours $mode)) # the default: every core
  lp1_s=$(seconds $(LP_NUM_THREADS=1 "$raster" llvmpipe $mode))
  lpn_s=$(seconds $(env -u LP_NUM_THREADS "$raster" llvmpipe $mode)) # unrestricted
  awk -v o1="$ours1_s" -v on="$ours_n" -v a="$lp1_s" -v b="$lpn_s" -v p="$pixels" -v t="$tris" -v c="$cores" \
      -v title="$title" -v target="$target" 'BEGIN {
    printf "%-28s %14s %14s %12s\n", title, "triangles/s", "pixels/s", "ours/it"
    printf "%-28s %14.0f %14.0f %12s\n", "ours, 1 thread", t / o1, p / o1, "-"
    printf "%-28s %14.0f %14.0f %12s\n", "ours, all " c " cores", t / on, p / on, "-"
    printf "%-28s %14.0f %14.0f %12.2f\n", "llvmpipe, 1 thread", t / a, p / a, a / o1
    printf "%-28s %14.0f %14.0f %12.2f\n", "llvmpipe, unrestricted", t / b, p / b, b / on
    printf "ours/it = its time / ours, one thread against one, all cores against unrestricted\n"
    printf "(target: at least %s against llvmpipe on 1 thread)\n", target
  }'
}
table "" "renderer (1280x720 frame)" 0.5
echo
table shaded "shaders (1280x720 frame)" 0.25
