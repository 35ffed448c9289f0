#!/bin/sh
# Long-string benchmark of the script engine: builds the program in Release and prints the table.
# No peers: the rows compare the engine with itself at 1, 4 and 16 MB. bench/lua_strings/run.sh [repeats]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
# the bench tree configures every benchmark, so their packages must be there
missing=""
for p in $(grep -v '^#' "$root/scripts/bench-packages.txt"); do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then apt-get install -y $missing >/dev/null || { apt-get update >/dev/null && apt-get install -y $missing >/dev/null; }; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target lua_strings_bench -j3 >/dev/null
runner=$(find "$build" -name lua_strings_bench -type f | head -n 1)
exec "$runner" "${1:-3}"
