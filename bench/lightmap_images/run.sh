#!/usr/bin/env bash
# Builds the lightmap image benchmark (Release) and prints, from one run, the covering searches per
# second of the lumel position map through its grid (with and without the caller's last-triangle
# cursor) against a scan of all 20,000 triangles (target: at least 50x), and the time of SaveTga of a
# 1024 x 1024 lightmap against stb_image_write's TGA writer on the same pixels, as bytes made beforehand
# (the writer alone) and made from the float lumels (the same job) (target: at least 1.0x).
# bench/lightmap_images/run.sh [work folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
# The bench tree configures every benchmark, so every benchmark's peers are needed.
"$root/scripts/ensure-deps.sh" "$root/scripts/apt-packages.txt" "$root/scripts/bench-packages.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target lightmap_images_bench -j 4 >/dev/null
LIGHTMAP_BENCH_DIR="${1:-}" "$build/bench/lightmap_images/lightmap_images_bench" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = {r["name"].split("/")[0]: r for r in csv.DictReader(l for l in sys.stdin if not l.startswith("#"))}
def rate(name): return float(rows[name]["items_per_second"])
def secs(name): return float(rows[name]["real_time"])
print("| case | rate | peer | peer rate | case / peer | target |")
print("|---|---|---|---|---|---|")
scan = "ScanAllTriangles"
for ours in ("GridSearchWithCursor", "GridSearch"):
    if ours in rows and scan in rows:
        print(f"| {ours} | {rate(ours):.3g}/s | {scan} | {rate(scan):.3g}/s | {rate(ours) / rate(scan):.0f}x | >= 50x |")
ours = "SaveTga"
for peer in ("StbWriteTga", "StbConvertAndWriteTga"):
    if ours in rows and peer in rows:
        print(f"| {ours} | {1e3 / secs(ours):.1f} files/s | {peer} | {1e3 / secs(peer):.1f} files/s | {secs(peer) / secs(ours):.2f}x | >= 1.0x |")
'
