#!/usr/bin/env bash
# Builds the game export benchmark (Release) and prints, from one run, the MB/s of the exporter with
# its side file against one buffered fwrite per value (target: within 2x), and of the converter
# against a plain copy of the file (target: within 3x). bench/game_export/run.sh [work folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
# The bench tree configures every benchmark, so every benchmark's peers are needed.
"$root/scripts/ensure-deps.sh" "$root/scripts/apt-packages.txt" "$root/scripts/bench-packages.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target game_export_bench -j 4 >/dev/null
GAME_EXPORT_BENCH_DIR="${1:-}" "$build/bench/game_export/game_export_bench" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = {r["name"].split("/")[0]: float(r["bytes_per_second"]) / 1e6 for r in csv.DictReader(l for l in sys.stdin if not l.startswith("#"))}
pairs = [("ExportWithSideFile", "ExportFloor", 2.0), ("ConvertFile", "CopyFile", 3.0)]
print("| case | MB/s | floor | floor MB/s | floor / case | target |")
print("|---|---|---|---|---|---|")
for ours, floor, target in pairs:
    if ours in rows and floor in rows:
        ratio = rows[floor] / rows[ours]
        print(f"| {ours} | {rows[ours]:.0f} | {floor} | {rows[floor]:.0f} | {ratio:.2f} | <= {target:g} |")
'
