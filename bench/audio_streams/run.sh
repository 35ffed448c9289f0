#!/usr/bin/env bash
# Builds Release with -DZINT_BENCH=ON and prints the stream thread's CPU time per second of audio and
# its ratio to decoding alone: bench/audio_streams/run.sh [streams]
# (the peer is libvorbisfile itself, which the build already needs; no sound card: the loopback device).
# BUILD_DIR picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_BENCH=ON -DZINT_TESTS=OFF >/dev/null
cmake --build "$build" --target audio_streams_bench -j 4 >/dev/null
"$build"/bench/audio_streams/audio_streams_bench "$@"
