#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the editor on the bundled sample game folder
# with its sample level open: in its window where a display is there, headless otherwise. Then a
# headless run writes a screenshot of the sample level in the view, a crate selected, beside the log;
# the run counts as good when the level loaded and the screenshot was written.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/ensure-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_TESTS=OFF
cmake --build build/release -j "$(nproc)"
editor=build/release/QuorinEditor/QuorinEditor
if [ ! -x "$editor" ]; then
  echo "Built. The editor program is not part of the build yet."
  exit 0
fi
level="$PWD/samples/game/Levels/Sample.qlp"
set +e
./scripts/run-editor.sh "$editor" "$level" "$@"
status=$?
set -e

# The screenshot: the same level, headless, with a crate selected (drawn highlighted); a save question,
# should one come, is answered No.
folder="$(cd "$(dirname "$editor")" && pwd)"
shot="$folder/Sample.png"
session="$(mktemp)"
trap 'rm -f "$session"' EXIT
printf "lua select(find('brush', 'name=Crate02'))\nscreenshot %s\nanswer no\n" "$shot" > "$session"
rm -f "$shot"
"$editor" -headless -console "$session" "$level" > /dev/null 2>&1 || status=$?
if grep -q "Level loaded: $level" "$folder/editor.log" && [ -s "$shot" ]; then
  echo "Screenshot of the sample level: $shot"
else
  echo "The sample level did not load or no screenshot was written; see $folder/editor.log" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
