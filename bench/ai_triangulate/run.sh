#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the table: bench/ai_triangulate/run.sh [point counts...]
# The peer, CGAL's constrained Delaunay triangulation, comes from the Debian package libcgal-dev,
# installed here when it is missing. BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! dpkg -s libcgal-dev >/dev/null 2>&1; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get install -y --no-install-recommends libcgal-dev >/dev/null
fi
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target ai_triangulate_bench -j 4 >/dev/null
"$build"/bench/ai_triangulate/ai_triangulate_bench "$@"
