#!/usr/bin/env python3
"""Builds a seeded tree of photo-like files for the scan benchmarks.

Most files are unique; a share are byte-for-byte copies of another file, put in
another folder under another name; a smaller share are "late twins": the same
length and bytes as another file except one byte near the end. Sizes are drawn
uniformly, so unrelated files of equal length occur too.

Writes TREE/../<tree name>.manifest.json with the copy groups and the twins.
"""
import argparse
import json
import os
import random


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("tree")
    ap.add_argument("--files", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--min-kb", type=float, default=20)
    ap.add_argument("--max-kb", type=float, default=200)
    ap.add_argument("--dup-fraction", type=float, default=0.25)
    ap.add_argument("--twin-fraction", type=float, default=0.02)
    ap.add_argument("--per-folder", type=int, default=150)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    pool = rng.randbytes(64 << 20)
    lo, hi = int(args.min_kb * 1024), int(args.max_kb * 1024)
    exts = [".JPG", ".jpg", ".png", ".jpeg", ".PNG", ".tif"]

    n = args.files
    n_dup = int(n * args.dup_fraction)
    n_twin = int(n * args.twin_fraction)
    n_unique = n - n_dup - n_twin
    n_folders = max(1, n // args.per_folder)
    # Folders three levels deep: tree/aNN/bNN/cNN
    folders = []
    for i in range(n_folders):
        folders.append(os.path.join("a%02d" % (i % 37), "b%02d" % (i // 37 % 23), "c%04d" % i))

    def content(uid, size):
        off = rng.randrange(0, len(pool) - size)
        b = bytearray(pool[off:off + size])
        b[0:8] = uid.to_bytes(8, "little")
        return b

    def place(idx):
        folder = folders[rng.randrange(n_folders)]
        return os.path.join(folder, "IMG_%07d%s" % (idx, rng.choice(exts)))

    files = []  # (relpath, bytes-source)
    uniques = []
    groups = {}
    idx = 0
    os.makedirs(args.tree, exist_ok=True)
    made_dirs = set()

    def write(rel, data):
        d = os.path.dirname(rel)
        if d not in made_dirs:
            os.makedirs(os.path.join(args.tree, d), exist_ok=True)
            made_dirs.add(d)
        with open(os.path.join(args.tree, rel), "wb") as f:
            f.write(data)

    for u in range(n_unique):
        size = rng.randint(lo, hi)
        rel = place(idx)
        idx += 1
        write(rel, content(u + 1, size))
        uniques.append((rel, size))
    twins = []
    for _ in range(n_twin):
        src, size = uniques[rng.randrange(len(uniques))]
        with open(os.path.join(args.tree, src), "rb") as f:
            data = bytearray(f.read())
        pos = size - 1 - rng.randrange(max(1, size // 20))  # within the last 5%
        data[pos] ^= 0x5A
        rel = place(idx)
        idx += 1
        write(rel, data)
        twins.append({"of": src, "path": rel, "changed": pos + 1})
    for _ in range(n_dup):
        src, size = uniques[rng.randrange(len(uniques))]
        with open(os.path.join(args.tree, src), "rb") as f:
            data = f.read()
        rel = place(idx)
        idx += 1
        write(rel, data)
        groups.setdefault(src, [src]).append(rel)

    # Some files the formats leave out.
    for i in range(n // 50):
        rel = os.path.join(folders[rng.randrange(n_folders)], "notes%05d.txt" % i)
        write(rel, b"x" * rng.randint(10, 100))

    manifest = {"files": idx, "groups": list(groups.values()), "twins": twins,
                "seed": args.seed}
    with open(args.tree.rstrip("/") + ".manifest.json", "w") as f:
        json.dump(manifest, f)
    print("wrote %d photo files, %d copy groups, %d twins" % (idx, len(groups), len(twins)))


if __name__ == "__main__":
    main()
