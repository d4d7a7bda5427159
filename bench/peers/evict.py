#!/usr/bin/env python3
"""Evicts a tree's files from the page cache, for runs on a cold cache.

Each file's cached pages are dropped with posix_fadvise(POSIX_FADV_DONTNEED)
after a sync (dirty pages cannot be dropped). That needs no privilege and
touches nothing but the tree. With --drop-caches (on a machine of your own,
as root), /proc/sys/vm/drop_caches is written as well when it is writable,
which also drops the folder and inode caches of the whole system.

Usage: evict.py [--drop-caches] TREE...
"""
import os
import sys

DROP_CACHES = "/proc/sys/vm/drop_caches"


def tree_files(tree):
    out = []
    for root, _dirs, names in os.walk(tree):
        for n in names:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not os.path.islink(p):
                out.append(p)
    return out


def can_drop_caches():
    try:
        with open(DROP_CACHES, "w"):
            return True
    except OSError:
        return False


def method(drop_caches=False):
    if drop_caches and can_drop_caches():
        return "fadvise(DONTNEED) and drop_caches"
    return "fadvise(DONTNEED)"


def evict(files, drop_caches=False):
    os.sync()
    for p in files:
        try:
            fd = os.open(p, os.O_RDONLY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)
    if drop_caches and can_drop_caches():
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")


def main():
    args = sys.argv[1:]
    drop = "--drop-caches" in args
    for tree in [a for a in args if a != "--drop-caches"]:
        evict(tree_files(tree), drop)
    return 0


if __name__ == "__main__":
    sys.exit(main())
