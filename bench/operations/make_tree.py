#!/usr/bin/env python3
"""Builds the benchmark's master tree: FILES files spread evenly over FOLDERS folders.

The root holds TOP subfolders, each holding an equal share of the remaining folders, so the
tree has two levels below the root and FOLDERS folders in all (the root not counted). Each file
holds a short line, so a copy moves a little data and the rest is metadata.
"""
import os
import sys


def make_tree(root, folders=2000, files=100000, top=40):
    top = max(1, min(top, folders))
    per_top = folders // top - 1
    leaves = []
    for t in range(top):
        upper = os.path.join(root, f"d{t:03}")
        leaves.append(upper)
        for s in range(per_top):
            leaves.append(os.path.join(upper, f"s{s:03}"))
    for folder in leaves:
        os.makedirs(folder, exist_ok=True)
    per_folder = files // len(leaves)
    line = b"ostrel benchmark file\n"
    for folder in leaves:
        for f in range(per_folder):
            with open(os.path.join(folder, f"f{f:04}.txt"), "wb") as out:
                out.write(line)
    return len(leaves), per_folder * len(leaves)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 4):
        sys.exit("usage: make_tree.py ROOT [FOLDERS FILES]")
    args = [int(a) for a in sys.argv[2:]]
    n_folders, n_files = make_tree(sys.argv[1], *args)
    print(f"{sys.argv[1]}: {n_folders} folders, {n_files} files")
