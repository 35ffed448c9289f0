#!/usr/bin/env bash
# Builds the Kernel base benchmark (release, no sanitizers) and prints each Kernel container's time
# beside its standard-library peer, measured in one run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"   # BUILD_DIR picks the build folder
command -v apt-get >/dev/null && dpkg -s libbenchmark-dev >/dev/null 2>&1 || apt-get install -y libbenchmark-dev
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_kernel_base -j 4 >/dev/null
"$build/bench/kernel-base/bench_kernel_base" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = {r["name"]: float(r["real_time"]) for r in csv.DictReader(l for l in sys.stdin if not l.startswith("#"))}
pairs = [("AssignTexts<Zint::String>", "AssignTexts<std::string>"),
         ("AppendTexts<Zint::String>", "AppendTexts<std::string>"),
         ("AddInts<KernelInts>/100000", "AddInts<std::vector<int>>/100000"),
         ("PoolAllocFree", "NewDelete")]
print("| case | Kernel (ns) | peer (ns) | Kernel / peer |")
print("|---|---|---|---|")
for ours, peer in pairs:
    if ours in rows and peer in rows:
        print(f"| {ours} vs {peer} | {rows[ours]:.0f} | {rows[peer]:.0f} | {rows[ours] / rows[peer]:.2f} |")
'
