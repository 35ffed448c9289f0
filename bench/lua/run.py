#!/usr/bin/env python3
"""Runs every kernel under this engine and the peer interpreters, checks the checksums agree, and prints the
median CPU time of each with the ratios to the peers."""
import math, os, statistics, subprocess, sys, tempfile

here = os.path.dirname(os.path.abspath(__file__))
engine = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
kernels = sorted(f for f in os.listdir(os.path.join(here, "kernels")) if f.endswith(".lua"))
peers = [("lua5.1", ["lua5.1"]), ("lua5.4", ["lua5.4"]), ("luajit -joff", ["luajit", "-joff"])]
prelude = open(os.path.join(here, "prelude.lua")).read()
tmp = tempfile.mkdtemp(prefix="zintlua_bench_")

def timed(cmd):
    """Median CPU time (user + system) of the child over the runs: steadier than wall time on a busy machine."""
    times = []
    out = None
    for _ in range(runs):
        with tempfile.TemporaryFile("w+") as fo, tempfile.TemporaryFile("w+") as fe:
            p = subprocess.Popen(cmd, stdout=fo, stderr=fe)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
            fo.seek(0)
            fe.seek(0)
            if p.returncode != 0:
                return None, "failed: " + fe.read().strip()[:200]
            out = fo.read().strip()
        times.append(usage.ru_utime + usage.ru_stime)
    return statistics.median(times), out

rows = []
ok = True
for k in kernels:
    src = open(os.path.join(here, "kernels", k)).read()
    peerfile = os.path.join(tmp, k)
    with open(peerfile, "w") as f:
        f.write(prelude + "\n" + src.replace("!=", "~="))
    t_engine, out_engine = timed([engine, os.path.join(here, "kernels", k)])
    row = [k[:-4], t_engine]
    for name, cmd in peers:
        t, out = timed(cmd + [peerfile])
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
    return math.exp(sum(math.log(v) for v in vals) / len(vals)) if vals else None
g = [gmean(c) for c in range(1, 5)]
print(f"{'geomean':<11} {fmt(g[0])}  {fmt(g[1])}  {fmt(g[2])}  {fmt(g[3])}  " +
      " ".join("  n/a" if not (g[0] and x) else f"{g[0] / x:5.2f}" for x in g[1:]))
print("checksums agree" if ok else "CHECKSUMS DIFFER")
sys.exit(0 if ok else 1)
