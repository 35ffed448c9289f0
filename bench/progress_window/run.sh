#!/usr/bin/env bash
# Builds the progress window benchmark (release, no sanitizers) and prints the window's overhead on a
# task of one million 10-microsecond steps, both loops measured in one run: bench/progress_window/run.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
command -v apt-get >/dev/null && dpkg -s libbenchmark-dev >/dev/null 2>&1 || apt-get install -y libbenchmark-dev
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_progress_window -j 4 >/dev/null
"$build/bench/progress_window/bench_progress_window" --benchmark_format=csv 2>/dev/null | python3 -c '
import csv, sys
rows = {r["name"].split("/")[0]: float(r["real_time"]) for r in csv.DictReader(l for l in sys.stdin if not l.startswith("#"))}
base, win = rows["WithoutWindow"], rows["WithWindow"]
print("| loop of 1,000,000 steps of 10 us | time (ms) |")
print("|---|---|")
print(f"| without the window | {base:.0f} |")
print(f"| SetProgress after each step | {win:.0f} |")
over = win / base - 1.0
verdict = "ok" if over < 0.05 else "ABOVE TARGET"
print(f"| overhead (target below 5%) | {over * 100:.2f}% {verdict} |")
'
