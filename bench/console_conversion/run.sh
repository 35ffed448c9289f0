#!/usr/bin/env bash
# Builds the console conversion benchmark (Release) and prints, from one run, the time of a 2048 x 2048
# texture with its mips to a DXT5 console file against libsquish compressing the same levels, and of a
# 60-second stereo sound to xWMA against libavcodec encoding the same samples (target: within 1.3x each).
# bench/console_conversion/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
# The bench tree configures every benchmark, so every benchmark's peers are needed.
"$root/scripts/ensure-deps.sh" "$root/scripts/apt-packages.txt" "$root/scripts/bench-packages.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target console_conversion_bench -j 4 >/dev/null
"$build/bench/console_conversion/console_conversion_bench" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = {r["name"].split("/")[0]: float(r["real_time"]) for r in csv.DictReader(l for l in sys.stdin if not l.startswith("#"))}
pairs = [("ConsoleTextureDxt5", "SquishFloor"), ("XwmaConvert", "AvcodecFloor")]
print("| case | ms | floor | floor ms | case / floor | target |")
print("|---|---|---|---|---|---|")
for ours, floor in pairs:
    if ours in rows and floor in rows:
        print(f"| {ours} | {rows[ours]:.0f} | {floor} | {rows[floor]:.0f} | {rows[ours] / rows[floor]:.2f} | <= 1.3 |")
'
