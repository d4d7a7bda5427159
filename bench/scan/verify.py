#!/usr/bin/env python3
"""Checks quorvane-scan's report against a generated tree's manifest.

Every copy group of the generator must lie within one reported group; every
reported group may hold further files only if they agree with its first file at
every compared position (the sampled positions and the leading bytes; at
"exact", every byte). bench/peers imports check() for the other tools' groups.
"""
import json
import math
import os
import sys

ACCURACY = {"low": 50, "moderate": 5000, "high": 30000, "exact": None}  # None: every byte


def positions(size, acc):
    if acc is None or acc > size:
        return range(1, size + 1)
    step = size / acc
    out = []
    for k in range(1, acc + 1):
        p = int(math.floor(step * k))
        out.append(min(max(p, 1), size))
    out.extend(range(1, acc + 1))
    return out


def parse(report):
    groups, cur = [], None
    for line in report.splitlines():
        if line.startswith("Duplicate Group: "):
            cur = []
            groups.append(cur)
        elif line.startswith("    ") and cur is not None:
            cur.append(line[4:])
    return groups


def check(tree, manifest, level, reported, quiet=False):
    """Returns (missed generator groups, reported members that break the level's rule)."""
    acc = ACCURACY[level]
    where = {}
    for gi, g in enumerate(reported):
        for p in g:
            if p in where:
                print("FAIL: %s is in two groups" % p)
                return 0, 1
            where[p] = gi
    missing = 0
    for g in manifest["groups"]:
        paths = [os.path.join(tree, p) for p in g]
        ids = {where.get(p) for p in paths}
        if None in ids or len(ids) != 1:
            missing += 1
    extra_checked = 0
    bad = 0
    for g in reported:
        first = open(g[0], "rb").read()
        for p in g[1:]:
            other = open(p, "rb").read()
            if other == first:
                continue
            extra_checked += 1
            if acc is None or len(other) != len(first) or any(
                    first[q - 1] != other[q - 1] for q in positions(len(first), acc)):
                bad += 1
                print("FAIL: %s and %s differ at a compared position" % (g[0], p))
    if not quiet:
        print("%s: %d reported groups, %d generator groups, %d missed, %d non-identical members "
              "(all agree at compared positions: %s)" % (level, len(reported),
                                                       len(manifest["groups"]), missing,
                                                       extra_checked, "yes" if bad == 0 else "NO"))
    return missing, bad


def main():
    tree, manifest_path, level, report_path = sys.argv[1:5]
    tree = os.path.abspath(tree)
    manifest = json.load(open(manifest_path))
    reported = parse(open(report_path).read())
    missing, bad = check(tree, manifest, level, reported)
    return 1 if missing or bad else 0


if __name__ == "__main__":
    sys.exit(main())
