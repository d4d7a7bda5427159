#!/usr/bin/env python3
"""Evicts a tree's files from the page cache, for cold-read timings without
touching the rest of the machine (bench/scan and bench/peers use it).

Each file is opened and given posix_fadvise(POSIX_FADV_DONTNEED) over its whole
length; clean pages go at once. Directory and inode caches are not touched
(only drop_caches reaches those), so a cold run here is cold for the file
bytes, warm for the walk.

With --drop-caches (on a machine of your own, as root) /proc/sys/vm/drop_caches
is written as well when it is writable, which also drops the folder and inode
caches of the whole system.

Usage: evict.py TREE [TREE...] [--check] [--drop-caches]
  --check  counts the pages still resident afterwards (mincore through an
           mmap of each file) and prints them; exit status 1 when more than
           1 % of the bytes stayed.
"""
import argparse
import mmap
import os
import sys


def evict_file(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return 0
    try:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        return os.fstat(fd).st_size
    finally:
        os.close(fd)


def resident_bytes(path, size):
    """Bytes of the file in the page cache, by mincore(2) through ctypes."""
    if size == 0:
        return 0
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    libc.mincore.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_char_p]
    fd = os.open(path, os.O_RDONLY)
    try:
        addr = libc.mmap(None, size, mmap.PROT_READ, mmap.MAP_SHARED, fd, 0)
        if addr in (None, ctypes.c_void_p(-1).value):
            return 0
        page = mmap.PAGESIZE
        pages = (size + page - 1) // page
        vec = ctypes.create_string_buffer(pages)
        libc.mincore(ctypes.c_void_p(addr), size, vec)
        libc.munmap(ctypes.c_void_p(addr), size)
        return sum(b & 1 for b in vec.raw) * page
    finally:
        os.close(fd)


def files_of(tree):
    for root, _dirs, names in os.walk(tree):
        for n in names:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not os.path.islink(p):
                yield p


def tree_files(tree):
    return list(files_of(tree))


DROP_CACHES = "/proc/sys/vm/drop_caches"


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
    """Evicts the given files (after a sync: dirty pages cannot be dropped)."""
    os.sync()
    total = sum(evict_file(p) for p in files)
    if drop_caches and can_drop_caches():
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("trees", nargs="+")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--drop-caches", action="store_true")
    args = ap.parse_args()
    total = evict([p for tree in args.trees for p in files_of(tree)], args.drop_caches)
    if not args.check:
        return 0
    resident = 0
    for tree in args.trees:
        for p in files_of(tree):
            try:
                resident += resident_bytes(p, os.stat(p).st_size)
            except OSError:
                pass
    print("evicted %.1f MB, still resident %.1f MB" % (total / 1048576, resident / 1048576))
    return 1 if total and resident > total / 100 else 0


if __name__ == "__main__":
    sys.exit(main())
