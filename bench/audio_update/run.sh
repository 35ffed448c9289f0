#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the time per update and its ratio to the floor:
# bench/audio_update/run.sh [effects]
# (the peer is OpenAL Soft itself, which the build already needs; no sound card: the loopback device).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target audio_update_bench -j 4 >/dev/null
"$build"/bench/audio_update/audio_update_bench "$@"
