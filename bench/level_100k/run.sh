#!/usr/bin/env bash
# The whole program on a big level: builds the editor in Release, makes a level of the sample plus N
# crate brushes (100,000 by default) through the editor's own console, then times headless runs of
# each level: start to the console's first line (start-up, the level's load and the view's first frame
# at its default size), one frame at 1920x1080 (the view resized, then a screenshot of it) and the
# close (the end of the input to the process's exit), with the cpu and wall seconds of the whole run
# (cpu well above wall: the view draws on several cores). bench/level_100k/run.sh [brushes] [passes];
# BUILD_DIR picks the build folder, EDITOR a built editor to use instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
brushes=${1:-100000}
passes=${2:-3}
build=${BUILD_DIR:-$root/build/bench}
editor=${EDITOR:-}
if [ -z "$editor" ]; then
    "$root/scripts/ensure-deps.sh" "$root/scripts/apt-packages.txt" >/dev/null
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZINT_TESTS=OFF >/dev/null
    cmake --build "$build" --target QuorinEditor -j "$(nproc)" >/dev/null
    editor=$build/QuorinEditor/QuorinEditor
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/level_100k.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$root/samples/game" "$work/game"
mkdir -p "$work/cfg/MorvaneGames/Quorin2Tools"
printf '[ConVars]\ng_gamedir="%s/"\ne_showwarnings=0\n' "$work/game" >"$work/cfg/MorvaneGames/Quorin2Tools/QuorinEditor.ini"
export XDG_CONFIG_HOME=$work/cfg

# The big level: a square grid of crates over the sample's terrain, saved beside the sample.
side=$(python3 -c "import math; print(math.ceil(math.sqrt($brushes)))")
cat >"$work/make.txt" <<SESSION
\$ local n, side = 0, $side for i = 0, side - 1 do for j = 0, side - 1 do if n < $brushes then create('brush', 'models:crate.zmf', -400 + i * 800 / side, 0, -400 + j * 800 / side) n = n + 1 end end end print('placed ' .. n)
con save_level $work/game/Levels/Big.qlp
answer no
SESSION
(cd "$work" && "$editor" -headless -console "$work/make.txt" "$work/game/Levels/Sample.qlp" >"$work/make.out" 2>&1) || true
[ -s "$work/game/Levels/Big.qlp" ] || {
    echo "level_100k: the big level was not made; see the editor's output:" >&2
    tail -20 "$work/make.out" >&2
    exit 1
}

printf 'echo opened\nsize 1920 1080\nscreenshot %s/frame.png\n' "$work" >"$work/frame.txt"
# F9 on the sample (the compiler dialog's "Render"), then Mission > Export to Game (its messages' OK).
printf 'echo opened\ncmd 32867\nclick 1\necho baked\ncmd 32859\nanswer OK\necho exported\n' >"$work/jobs.txt"
python3 - "$editor" "$work" "$passes" "$brushes" <<'PY'
import os, resource, statistics, subprocess, sys, time
editor, work, passes, brushes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def one(level):
    """Seconds to the first console line (start-up and open), to the end of the screenshot, to exit, and
    the cpu seconds of the whole run (every thread, user and system)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    p = subprocess.Popen([editor, "-headless", "-console", os.path.join(work, "frame.txt"), level],
                         cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    opened = framed = ended = None
    for line in p.stdout:
        now = time.monotonic() - start
        if line.strip() == "opened":
            opened = now
        elif line.startswith("[screenshot"):
            framed = now
        elif "end of input" in line:
            ended = now
    p.wait()
    end = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if opened is None or framed is None or ended is None:
        sys.exit(f"level_100k: the run of {level} did not reach its screenshot")
    return opened, framed - opened, end - ended, cpu, end

def row(name, level):
    runs = [one(level) for _ in range(passes)]
    cols = []
    for k, label in ((0, "open"), (1, "first frame"), (2, "close"), (3, "cpu"), (4, "wall")):
        vals = [r[k] for r in runs]
        cols.append(f"{statistics.median(vals):.2f} [{min(vals):.2f}-{max(vals):.2f}]")
    print(f"| {name} | " + " | ".join(cols) + " |")

print(f"load: {os.getloadavg()[0]:.1f} (1 min), {os.cpu_count()} cores; {passes} passes, median [range] s")
print("| level | start and open | a 1920x1080 frame | close | cpu of the run | wall of the run |")
print("|---|---|---|---|---|---|")
row("sample", os.path.join(work, "game", "Levels", "Sample.qlp"))
row(f"sample + {brushes} crates", os.path.join(work, "game", "Levels", "Big.qlp"))

def jobs(level):
    """Seconds of F9 (the bake of the level's lightmaps) and of Export to Game, from console marks."""
    start = time.monotonic()
    p = subprocess.Popen([editor, "-headless", "-console", os.path.join(work, "jobs.txt"), level],
                         cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    marks = {}
    for line in p.stdout:
        if line.strip() in ("opened", "baked", "exported"):
            marks[line.strip()] = time.monotonic() - start
    p.wait()
    if len(marks) != 3:
        sys.exit(f"level_100k: the F9 and export run of {level} did not reach its end")
    return marks["baked"] - marks["opened"], marks["exported"] - marks["baked"]

runs = [jobs(os.path.join(work, "game", "Levels", "Sample.qlp")) for _ in range(passes)]
print()
print("| level | F9 (lightmaps) | Export to Game |")
print("|---|---|---|")
print("| sample | " + " | ".join(
    f"{statistics.median(v):.2f} [{min(v):.2f}-{max(v):.2f}]" for v in zip(*runs)) + " |")
PY
