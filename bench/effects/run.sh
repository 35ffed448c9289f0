#!/usr/bin/env bash
# Builds the particle effects benchmark (Release) and prints, from one run, the time per particle of
# 512 emitters of 200 particles run and queued each frame against a loop that only moves as many
# particles by their velocity (target: within 4x), and the time per quad of the particle renderer
# drawing them through the software device against the same quads from one prepared vertex buffer
# (target: within 1.5x). bench/effects/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
# The bench tree configures every benchmark, so every benchmark's peers are needed.
"$root/scripts/ensure-deps.sh" "$root/scripts/apt-packages.txt" "$root/scripts/bench-packages.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target effects_bench -j 4 >/dev/null
"$build/bench/effects/effects_bench" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = {r["name"].split("/")[0]: 1e9 / float(r["items_per_second"]) for r in csv.DictReader(l for l in sys.stdin if not l.startswith("#")) if r.get("items_per_second")}
pairs = [("BM_UpdateAndQueue", "BM_MoveFloor", 4.0, "particle"), ("BM_DrawParticles", "BM_DrawPrepared", 1.5, "quad")]
print("| case | ns per item | floor | floor ns | case / floor | target |")
print("|---|---|---|---|---|---|")
for ours, floor, target, item in pairs:
    if ours in rows and floor in rows:
        print(f"| {ours} ({item}) | {rows[ours]:.2f} | {floor} | {rows[floor]:.2f} | {rows[ours] / rows[floor]:.2f} | <= {target:g} |")
'
