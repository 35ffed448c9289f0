#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs one for a bounded time: fuzz/run.sh <target> [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz/run.sh <target> [seconds]}
seconds=${2:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZINT_FUZZ=ON -DZINT_TESTS=OFF
cmake --build build/fuzz --target "$target" -j 4
mkdir -p "build/fuzz/corpus/$target"
# Seed inputs committed beside a target (fuzz/<folder>/seeds/<target>/) start its corpus; files left
# loose in a seeds folder belong to no target and are named.
for seeds in fuzz/*/seeds/"$target"; do
  if [ -d "$seeds" ]; then find "$seeds" -maxdepth 1 -type f -exec cp -n {} "build/fuzz/corpus/$target/" \;; fi
done
for loose in fuzz/*/seeds/*; do
  if [ -f "$loose" ]; then echo "warning: $loose is in no target's seed folder (fuzz/<folder>/seeds/<target>/)" >&2; fi
done
"build/fuzz/fuzz/$target" -max_total_time="$seconds" "build/fuzz/corpus/$target"
