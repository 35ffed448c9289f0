#!/usr/bin/env bash
# Builds the console synchroniser benchmark (Release) and prints, from one run, the files per second of
# a second synchronization of 20,000 unchanged files against a recursive walk with one stat per file
# (target: at least half the floor's rate). bench/console_sync/run.sh [benchmark options]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
# The bench tree configures every benchmark, so every benchmark's peers are needed.
"$root/scripts/ensure-deps.sh" "$root/scripts/apt-packages.txt" "$root/scripts/bench-packages.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target console_sync_bench -j 3 >/dev/null
"$build/bench/console_sync/console_sync_bench" "$@"
