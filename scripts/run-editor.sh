#!/usr/bin/env bash
# Runs the editor on the sample game folder. Like a user, it sets the console variable g_gamedir in
# the editor's profile (the [ConVars] section of its INI file) to samples/game/, then starts the
# editor and shows the editor's log. Where a display is there (DISPLAY or WAYLAND_DISPLAY) the editor
# opens its window and runs until it is closed; otherwise, or with -headless, it runs headless.
#   ./scripts/run-editor.sh <editor-binary> [args]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <editor-binary> [args]" >&2
  exit 2
fi
editor="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$root/samples/game/"
ini="${XDG_CONFIG_HOME:-$HOME/.config}/MorvaneGames/Quorin2Tools/QuorinEditor.ini"

mkdir -p "$(dirname "$ini")"
[ -f "$ini" ] || : > "$ini"
# Replace (or add) g_gamedir in [ConVars], keeping every other line as it is.
GAMEDIR="$game" awk '
  function put() { if (!done) { print "g_gamedir=" ENVIRON["GAMEDIR"]; done = 1 } }
  /^[ \t]*\[/ {
    if (inside) put()
    inside = tolower($0) ~ /^[ \t]*\[convars\][ \t]*$/
    if (inside) found = 1
    print; next
  }
  inside && tolower($0) ~ /^[ \t]*g_gamedir[ \t]*=/ { put(); next }
  { print }
  END {
    if (!found) { if (NR > 0) print ""; print "[ConVars]"; put() }
    else if (inside) put()
  }' "$ini" > "$ini.new"
mv "$ini.new" "$ini"
echo "Profile $ini: g_gamedir=$game"

set +e
if [ $# -eq 0 ]; then
  # The window where a display is there; headless, the main job is start-up and shut-down.
  # Console input only when asked for ("-console FILE|-").
  "$editor" </dev/null
else
  "$editor" "$@"
fi
status=$?
set -e
log="$(dirname "$editor")/editor.log"
if [ -f "$log" ]; then
  echo "---- $log"
  cat "$log"
fi
exit $status
