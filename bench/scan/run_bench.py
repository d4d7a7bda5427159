#!/usr/bin/env python3
"""Times quorvane-scan on a generated tree against two baselines measured in
the same run on the same tree, with a warm cache (or, with --cold, with the
tree's file bytes evicted from the page cache before every timed run):

  walk: find TREE -type f -printf '%s\\n'   (one directory read and stat per file)
  read: reading whole every file that has an equal-sized partner
        (what an exact comparison must read)

  jdupes: with --jdupes, `jdupes -r -q TREE` (an exact finder) as a third baseline

Usage: run_bench.py QUORVANE_SCAN TREE [--repeat N] [--levels low,moderate,high]
       [--max-results N] [--verify MANIFEST] [--cold] [--jdupes] [--formats PATTERNS]
       [--only-scans]

Cold runs report the median of the repeats (eviction makes each run alike),
warm runs the best.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time


HERE = os.path.dirname(os.path.abspath(__file__))
COLD_TREE = None  # set by --cold: evicted before every timed run


def evict(tree):
    subprocess.run([sys.executable, os.path.join(HERE, "evict.py"), tree], check=True)


def best(cmd, repeat, **kw):
    times = []
    for _ in range(repeat):
        if COLD_TREE:
            evict(COLD_TREE)
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
        times.append(time.perf_counter() - t)
    if COLD_TREE:
        return sorted(times)[len(times) // 2]
    return min(times)


def peak_rss_mb(cmd):
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr)
    return int(m.group(1)) / 1024.0 if m else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("scan")
    ap.add_argument("tree")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--levels", default="low,moderate,high")
    ap.add_argument("--max-results", default="900000")
    ap.add_argument("--verify")
    ap.add_argument("--cold", action="store_true")
    ap.add_argument("--jdupes", action="store_true")
    ap.add_argument("--formats", help="passed to quorvane-scan --formats, e.g. '*'")
    ap.add_argument("--only-scans", action="store_true",
                    help="leave out collection, crash protection off and peak memory")
    args = ap.parse_args()
    tree = os.path.abspath(args.tree)
    scan = [os.path.abspath(args.scan), "--max-results", args.max_results]
    if args.formats:
        scan += ["--formats", args.formats]
    here = HERE

    # Warm the cache: every directory and every byte.
    out = subprocess.run(["find", tree, "-type", "f", "-printf", "%s %p\\0"],
                         check=True, stdout=subprocess.PIPE).stdout
    entries = [e.split(b" ", 1) for e in out.split(b"\0") if e]
    by_size = {}
    for size, path in entries:
        by_size.setdefault(int(size), []).append(path)
    partnered = [p for ps in by_size.values() if len(ps) > 1 for p in ps]
    partner_bytes = sum(int(s) * len(ps) for s, ps in by_size.items() if len(ps) > 1)
    listfile = tempfile.NamedTemporaryFile(delete=False)
    listfile.write(b"\0".join(partnered) + b"\0")
    listfile.close()
    subprocess.run("find %s -type f -print0 | xargs -0 cat > /dev/null" % tree, shell=True,
                   check=True)

    if args.cold:
        global COLD_TREE
        COLD_TREE = tree
        print("cold: file bytes evicted before every run (median of %d)" % args.repeat)
    walk = best(["find", tree, "-type", "f", "-printf", "%s\\n"], args.repeat)
    read = best(["sh", "-c", "xargs -0 cat < %s > /dev/null" % listfile.name], args.repeat)
    print("tree: %s, %d files, %d with an equal-sized partner (%.0f MB)" %
          (tree, len(entries), len(partnered), partner_bytes / 1048576))
    print("baseline walk (find):          %7.3f s" % walk)
    print("baseline read-whole partners:  %7.3f s" % read)

    jdupes = None
    if args.jdupes:
        jdupes = best(["jdupes", "-r", "-q", tree], args.repeat)
        print("baseline jdupes -r:            %7.3f s" % jdupes)

    def report(name, t):
        line = "%-30s %7.3f s   %5.2fx walk   %5.2fx read" % (name + ":", t, t / walk, t / read)
        if jdupes:
            line += "   %5.2fx faster than jdupes" % (jdupes / t)
        print(line)

    if not args.only_scans:
        report("collection", best(scan + ["--collect-only", tree], args.repeat))
    for level in args.levels.split(","):
        t = best(scan + ["--accuracy", level, tree], args.repeat)
        report("scan %s" % level, t)
        if level == "low" and not args.only_scans:
            off = best(scan + ["--accuracy", level, "--no-crash-protection", tree], args.repeat)
            report("scan low, crash protection off", off)
            print("crash protection on costs      %+6.1f %%" % ((t / off - 1) * 100))
            print("peak memory, scan low:         %7.1f MB" % peak_rss_mb(scan + ["--accuracy", level, tree]))
        if args.verify:
            rep = tempfile.NamedTemporaryFile(delete=False, suffix=".txt")
            subprocess.run(scan + ["--accuracy", level, tree], check=True, stdout=rep,
                           stderr=subprocess.DEVNULL)
            rep.close()
            subprocess.run([sys.executable, os.path.join(here, "verify.py"), tree, args.verify,
                            level, rep.name], check=False)
            os.unlink(rep.name)
    os.unlink(listfile.name)


if __name__ == "__main__":
    main()
