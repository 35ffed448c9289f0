#!/bin/sh
# Builds the render benchmarks in Release and prints their tables: the render group sort beside std::sort,
# and the software rasteriser beside Mesa's llvmpipe (EGL surfaceless) on one recorded 1280 x 720 frame, each
# on one thread and on every core; then the same frame through a skinning vertex shader and a textured, lit pixel
# shader (our interpreter against llvmpipe's equivalent GLSL pair).
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build-bench-render}}   # the argument or BUILD_DIR picks the build folder
if ! pkg-config --exists egl glesv2; then
  apt-get install -y libegl-dev libgles-dev libegl-mesa0 >/dev/null
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_render_sort bench_render_raster -j4 >/dev/null
"$build/bench/render/bench_render_sort"
echo
raster=$build/bench/render/bench_render_raster
cores=$(nproc)
# One line of a side: its seconds a frame, pixels, triangles, processor seconds a frame; ours adds the
# frame's seconds in Clear, in Draw and in Draw's phases (set-up, sort into tiles, fill).
table() {
  mode=$1 title=$2 target=$3
  one=$(ZINT_RASTER_THREADS=1 "$raster" ours $mode)
  lines=""
  for n in 2 4 $cores; do
    [ "$n" -le "$cores" ] || continue
    case " $lines " in *" $n:"*) continue ;; esac
    lines="$lines $n:$(ZINT_RASTER_THREADS=$n "$raster" ours $mode | tr ' ' ',')"
  done
  lp1=$(LP_NUM_THREADS=1 "$raster" llvmpipe $mode)
  lpn=$(env -u LP_NUM_THREADS "$raster" llvmpipe $mode) # unrestricted
  echo "$one" "$lp1" "$lpn" "$lines" | awk -v title="$title" -v target="$target" -v c="$cores" '{
    split($0, f, " ")
    o1 = f[2]; p = f[3]; t = f[4]; ocpu = f[5]
    a = f[12]; acpu = f[15]; b = f[17]; bcpu = f[20]
    printf "%-28s %12s %12s %10s %8s %8s\n", title, "triangles/s", "pixels/s", "ms/frame", "cpu use", "ratio"
    printf "%-28s %12.0f %12.0f %10.2f %7.0f%% %8s\n", "ours, 1 thread", t / o1, p / o1, 1000 * o1, 100 * ocpu / o1, "-"
    n = 0
    for (i = 21; i <= NF; ++i) {
      split($i, kv, ":"); split(kv[2], g, ",")
      n = kv[1]; on = g[2]
      printf "%-28s %12.0f %12.0f %10.2f %7.0f%% %7.2fx\n", "ours, " n " threads", t / on, p / on, 1000 * on, 100 * g[5] / on, o1 / on
      last = on; lastg = kv[2]
    }
    printf "%-28s %12.0f %12.0f %10.2f %7.0f%% %7.2fx\n", "llvmpipe, 1 thread", t / a, p / a, 1000 * a, 100 * acpu / a, a / o1
    printf "%-28s %12.0f %12.0f %10.2f %7.0f%% %7.2fx\n", "llvmpipe, unrestricted", t / b, p / b, 1000 * b, 100 * bcpu / b, b / last
    printf "ratio: ours threads = ours 1 thread / ours n (target: at least 5x on 8 cores);\n"
    printf "  llvmpipe 1 thread = its time / ours 1 thread (target: at least %s);\n", target
    printf "  llvmpipe unrestricted = its time / ours on %s threads; cpu use = processor time / wall time\n", n
    printf "phases, ms a frame (clear / draw: set-up, sort, fill): 1 thread %.2f / %.2f: %.2f %.2f %.2f",
           1000 * f[6], 1000 * f[7], 1000 * f[8], 1000 * f[9], 1000 * f[10]
    split(lastg, g, ",")
    printf "; %s threads %.2f / %.2f: %.2f %.2f %.2f\n", n, 1000 * g[6], 1000 * g[7], 1000 * g[8], 1000 * g[9], 1000 * g[10]
  }'
}
table "" "renderer (1280x720 frame)" 1.0
echo
table shaded "shaders (1280x720 frame)" 0.5
