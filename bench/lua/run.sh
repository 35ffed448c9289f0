#!/bin/sh
# Script engine benchmark: installs the peer interpreters, builds the runner in Release, prints the table.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build/bench}
missing=""
for p in lua5.1 lua5.4 luajit; do command -v "$p" >/dev/null 2>&1 || missing="$missing $p"; done
if [ -n "$missing" ]; then apt-get install -y $missing >/dev/null || { apt-get update >/dev/null && apt-get install -y $missing >/dev/null; }; fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target zintlua_bench -j3 >/dev/null
runner=$(find "$build" -name zintlua_bench -type f | head -n 1)
exec python3 "$root/bench/lua/run.py" "$runner" "${RUNS:-5}"
