#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the editor on the bundled sample game folder
# with its sample level open:
# in its window where a display is there, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_TESTS=OFF
cmake --build build/release -j "$(nproc)"
editor=build/release/QuorinEditor/QuorinEditor
if [ -x "$editor" ]; then
  # The sample level is opened once the start-up is done.
  exec ./scripts/run-editor.sh "$editor" "$PWD/samples/game/Levels/Sample.qlp" "$@"
else
  echo "Built. The editor program is not part of the build yet."
fi
