#!/usr/bin/env python3
"""Runs every kernel under this engine and the peer interpreters, checks the checksums agree, and prints the
median CPU time of each with the ratios to the peers."""
import atexit, math, os, shutil, statistics, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
engine = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
kernels = sorted(f for f in os.listdir(os.path.join(here, "kernels")) if f.endswith(".lua"))
# KERNELS=strbuild,forsum runs only those
if os.environ.get("KERNELS"):
    kernels = [k for k in kernels if k[:-4] in os.environ["KERNELS"].split(",")]
peers = [("lua5.1", ["lua5.1"]), ("lua5.4", ["lua5.4"]), ("luajit -joff", ["luajit", "-joff"])]
# PEERS=lua5.4 (names separated by commas) times only those; the others print n/a
wanted = os.environ.get("PEERS")
if wanted:
    peers = [(n, c) if n.split()[0] in wanted.split(",") else (n, None) for n, c in peers]
prelude = open(os.path.join(here, "prelude.lua")).read()
tmp = tempfile.mkdtemp(prefix="zintlua_bench_")
atexit.register(shutil.rmtree, tmp, ignore_errors=True)

def run_once(cmd):
    """CPU time (user + system) of one run of the child and its output, or None and the error."""
    with tempfile.TemporaryFile("w+") as fo, tempfile.TemporaryFile("w+") as fe:
        p = subprocess.Popen(cmd, stdout=fo, stderr=fe)
        _, status, usage = os.wait4(p.pid, 0)
        fo.seek(0)
        fe.seek(0)
        if os.waitstatus_to_exitcode(status) != 0:
            return None, "failed: " + fe.read().strip()[:200]
        return usage.ru_utime + usage.ru_stime, fo.read().strip()

def timed(cmds):
    """Median CPU time of each command over the runs (steadier than wall time on a busy machine), the runs of
    the commands taking turns so a change in the machine's load falls on all of them alike."""
    times = [[] for _ in cmds]
    outs = [None] * len(cmds)
    for _ in range(runs):
        for j, cmd in enumerate(cmds):
            if times[j] is None:
                continue
            t, out = run_once(cmd)
            if t is None:
                times[j] = None
            else:
                times[j].append(t)
            outs[j] = out
    return [(statistics.median(t) if t else None, o) for t, o in zip(times, outs)]

rows = []
ok = True
for k in kernels:
    src = open(os.path.join(here, "kernels", k)).read()
    peerfile = os.path.join(tmp, k)
    with open(peerfile, "w") as f:
        f.write(prelude + "\n" + src.replace("!=", "~="))
    active = [(name, cmd) for name, cmd in peers if cmd is not None]
    results = timed([[engine, os.path.join(here, "kernels", k)]] + [cmd + [peerfile] for _, cmd in active])
    t_engine, out_engine = results[0]
    peer_results = dict(zip((name for name, _ in active), results[1:]))
    row = [k[:-4], t_engine]
    for name, cmd in peers:
        if cmd is None:
            row.append(None)
            continue
        t, out = peer_results[name]
        if out != out_engine:
            ok = False
            print(f"checksum mismatch in {k}: engine <{out_engine}> {name} <{out}>", file=sys.stderr)
        row.append(t)
    rows.append(row)

def fmt(t):
    return "   n/a" if t is None else f"{t:6.3f}"

print(f"{'kernel':<11} {'engine':>7} {'lua5.1':>7} {'lua5.4':>7} {'luajit':>7}  {'/5.1':>5} {'/5.4':>5} {'/jit':>5}")
for r in rows:
    ratios = ["  n/a" if (r[1] is None or t is None) else f"{r[1] / t:5.2f}" for t in r[2:]]
    print(f"{r[0]:<11} {fmt(r[1])}  {fmt(r[2])}  {fmt(r[3])}  {fmt(r[4])}  {' '.join(ratios)}")
def gmean(col):
    vals = [r[col] for r in rows if r[col]]
    if len(vals) != len(rows):
        return None
    return math.exp(sum(math.log(v) for v in vals) / len(vals)) if vals else None
g = [gmean(c) for c in range(1, 5)]
print(f"{'geomean':<11} {fmt(g[0])}  {fmt(g[1])}  {fmt(g[2])}  {fmt(g[3])}  " +
      " ".join("  n/a" if not (g[0] and x) else f"{g[0] / x:5.2f}" for x in g[1:]))
print("checksums agree" if ok else "CHECKSUMS DIFFER")
sys.exit(0 if ok else 1)
