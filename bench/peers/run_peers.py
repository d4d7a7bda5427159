#!/usr/bin/env python3
"""Times quorvane-scan at every accuracy against the exact duplicate finders
that are installed (jdupes, fdupes, rmlint), the plain walk and reading every
file, on one generated tree in one run, with a warm and a cold cache.

  walk:  find TREE -type f -printf '%s\\n'
  read:  cat of every file of the tree (what a tool that reads all must read)
  collect: quorvane-scan --collect-only (the walk as the scan does it)

Every time is the median of --repeat runs and is printed with its ratio to the
walk and to jdupes of the same cache state. Each tool's groups are checked
against the generator's manifest with bench/scan/verify.py (exact tools and
"exact" must hold byte-identical files only; the sampled accuracies may add
files that agree at their compared positions), and the exact tools' groups are
compared with quorvane-scan's "exact" groups. Peak resident memory comes from
/usr/bin/time.

Cold: before each cold run the file contents are evicted from the page cache
(bench/scan/evict.py: posix_fadvise DONTNEED on every file, after sync). With
--drop-caches, /proc/sys/vm/drop_caches is written too when it is writable
(root, on a machine of your own), which also drops the directory and inode
caches. Without it a cold run still finds the folders and inodes cached: it
measures reading the contents from the disk.

Usage: run_peers.py QUORVANE_SCAN TREE MANIFEST [--repeat N] [--cold-repeat N]
       [--modes warm,cold] [--tools walk,read,collect,low,moderate,high,exact,jdupes,fdupes,rmlint]
       [--drop-caches] [--markdown FILE]
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scan"))
sys.path.insert(0, HERE)
import evict  # noqa: E402
import verify  # noqa: E402

LEVELS = ["low", "moderate", "high", "exact"]
EXACT_TOOLS = ["jdupes", "fdupes", "rmlint"]
ALL = ["walk", "read", "collect"] + LEVELS + EXACT_TOOLS


def blank_line_groups(text):
    """jdupes and fdupes: one path a line, groups apart by an empty line."""
    groups, cur = [], []
    for line in text.split("\n"):
        if line:
            cur.append(line)
        elif cur:
            groups.append(cur)
            cur = []
    if cur:
        groups.append(cur)
    return [g for g in groups if len(g) > 1]


def rmlint_groups(json_path):
    """rmlint's json output: one object per file; a group shares size and digest."""
    entries = json.load(open(json_path))
    by_key = {}
    for e in entries:
        if e.get("type") == "duplicate_file":
            by_key.setdefault((e["size"], e["checksum"]), []).append(e["path"])
    return [g for g in by_key.values() if len(g) > 1]


class Tool:
    def __init__(self, name, argv, groups=None, level=None):
        self.name = name
        self.argv = argv
        self.groups = groups  # output file -> list of groups, or None
        self.level = level  # verify.py's rule for its groups


def tools_for(scan, tree, out_dir, wanted):
    out = os.path.join(out_dir, "out")
    tools = []
    for name in wanted:
        if name == "walk":
            tools.append(Tool(name, ["find", tree, "-type", "f", "-printf", "%s\\n"]))
        elif name == "read":
            tools.append(Tool(name, ["sh", "-c", 'find "$1" -type f -print0 | xargs -0 cat',
                                     "read", tree]))
        elif name == "collect":
            tools.append(Tool(name, [scan, "--formats", "*", "--max-results", "0",
                                     "--collect-only", tree]))
        elif name in LEVELS:
            tools.append(Tool(name, [scan, "--formats", "*", "--max-results", "0",
                                     "--accuracy", name, "--quiet", tree],
                              lambda p: verify.parse(open(p).read()), name))
        elif name == "jdupes":
            tools.append(Tool(name, ["jdupes", "-r", "-q", tree],
                              lambda p: blank_line_groups(open(p).read()), "exact"))
        elif name == "fdupes":
            tools.append(Tool(name, ["fdupes", "-r", "-n", "-q", tree],
                              lambda p: blank_line_groups(open(p).read()), "exact"))
        elif name == "rmlint":
            js = os.path.join(out_dir, "rmlint.json")
            tools.append(Tool(name, ["rmlint", "-T", "df", "-o", "json:" + js, tree],
                              lambda p, js=js: rmlint_groups(js), "exact"))
    for t in tools:
        t.out = out
    return tools


def run_once(tool, time_file):
    """Wall seconds and peak resident MB of one run; its output kept in tool.out."""
    with open(tool.out, "wb") as f:
        t = time.perf_counter()
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", time_file] + tool.argv,
                           stdout=f, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - t
    if r.returncode != 0 and tool.name not in EXACT_TOOLS:
        raise SystemExit("%s failed (%d): %s" % (tool.name, r.returncode, " ".join(tool.argv)))
    m = re.search(r"(\d+)\s*$", open(time_file).read())
    return wall, (int(m.group(1)) / 1024.0 if m else float("nan"))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("scan")
    ap.add_argument("tree")
    ap.add_argument("manifest")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cold-repeat", type=int, default=1)
    ap.add_argument("--modes", default="warm,cold")
    ap.add_argument("--tools", default=",".join(ALL))
    ap.add_argument("--drop-caches", action="store_true",
                    help="also write /proc/sys/vm/drop_caches before cold runs when writable")
    ap.add_argument("--markdown", help="append the table to this file")
    args = ap.parse_args()

    tree = os.path.abspath(args.tree)
    scan = os.path.abspath(args.scan)
    manifest = json.load(open(args.manifest))
    wanted = []
    for name in args.tools.split(","):
        if name in EXACT_TOOLS and not shutil.which(name):
            print("%s is not installed: left out" % name)
        elif name in ALL:
            wanted.append(name)
    modes = args.modes.split(",")
    files = evict.tree_files(tree)
    total = sum(os.path.getsize(p) for p in files)
    print("tree %s: %d files, %.0f MB; cold by %s" %
          (tree, len(files), total / 1048576, evict.method(args.drop_caches)))

    work = tempfile.mkdtemp(prefix="peers-")
    tools = tools_for(scan, tree, work, wanted)
    tf = os.path.join(work, "time")
    results = {}  # (mode, name) -> (median wall, max peak MB)
    checks = {}
    for t in tools:
        # A warm-up run that also gives the groups to check.
        run_once(t, tf)
        if t.groups:
            groups = t.groups(t.out)
            missed, bad = verify.check(tree, manifest, t.level, groups, quiet=True)
            checks[t.name] = (groups, missed, bad)
        for mode in modes:
            n = args.repeat if mode == "warm" else args.cold_repeat
            walls, peaks = [], []
            for _ in range(n):
                if mode == "cold":
                    evict.evict(files, args.drop_caches)
                w, p = run_once(t, tf)
                walls.append(w)
                peaks.append(p)
            results[(mode, t.name)] = (statistics.median(walls), max(peaks))
            print("  %-9s %-5s %8.3f s  peak %7.1f MB" % (t.name, mode, results[(mode, t.name)][0],
                                                         results[(mode, t.name)][1]))
    shutil.rmtree(work, ignore_errors=True)

    exact = {frozenset(g) for g in checks["exact"][0]} if "exact" in checks else None
    runs = []
    if "warm" in modes:
        runs.append("median of %d warm" % args.repeat)
    if "cold" in modes:
        runs.append("median of %d cold, cold by %s" % (args.cold_repeat,
                                                       evict.method(args.drop_caches)))
    lines = ["", "Tree `%s`: %d files, %.0f MB; %s." %
             (os.path.basename(tree), len(files), total / 1048576, "; ".join(runs)), ""]
    head = "| tool |"
    rule = "|---|"
    for mode in modes:
        head += " %s | × walk | × jdupes |" % mode
        rule += "---:|---:|---:|"
    head += " peak MB | groups | manifest check | same groups as exact |"
    rule += "---:|---:|---|---|"
    lines += [head, rule]
    for t in tools:
        row = "| %s |" % t.name
        for mode in modes:
            w = results[(mode, t.name)][0]
            walk = results.get((mode, "walk"), (None,))[0]
            jd = results.get((mode, "jdupes"), (None,))[0]
            row += " %.3f s | %s | %s |" % (w, "%.2f" % (w / walk) if walk else "–",
                                            "%.2f" % (w / jd) if jd else "–")
        peak = max(results[(m, t.name)][1] for m in modes)
        if t.name in checks:
            groups, missed, bad = checks[t.name]
            ok = "ok" if not missed and not bad else "%d missed, %d wrong" % (missed, bad)
            same = "–"
            if exact is not None and t.level == "exact":
                same = "yes" if {frozenset(g) for g in groups} == exact else "NO"
            row += " %.1f | %d | %s | %s |" % (peak, len(groups), ok, same)
        else:
            row += " %.1f | – | – | – |" % peak
        lines.append(row)
    text = "\n".join(lines) + "\n"
    print(text)
    if args.markdown:
        with open(args.markdown, "a") as f:
            f.write(text)
    failed = any(m or b for _, m, b in checks.values())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
