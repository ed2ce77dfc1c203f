#!/usr/bin/env python3
"""Writes the watcher benchmark's tree: about 15,000 folders shaped like a
software project, with documentation, sources, tests, a node_modules and a
.git folder (which the watcher skips), and a few files in every folder.

    bench/watch_tree.py TREE
"""
import os
import sys


def fan(root, prefix, width, depth, files):
    """Folders `width` wide and `depth` deep below root; returns their count."""
    count = 0
    for i in range(width):
        d = os.path.join(root, f"{prefix}{i}")
        os.makedirs(d, exist_ok=True)
        count += 1
        for name in files:
            with open(os.path.join(d, name), "w") as f:
                f.write(f"# {name} in {d}\n")
        if depth > 1:
            count += fan(d, prefix, width, depth - 1, files)
    return count


def main():
    tree = sys.argv[1]
    os.makedirs(tree, exist_ok=True)
    with open(os.path.join(tree, "README.md"), "w") as f:
        f.write("# Bench\n")
    folders = 0
    for top, width, files in [("src", 20, ["mod.rs", "notes.md"]),
                              ("docs", 12, ["index.md", "diagram.svg"]),
                              ("tests", 10, ["case.py"]),
                              ("node_modules", 14, ["index.js", "README.md"]),
                              ("build", 10, ["out.o"])]:
        os.makedirs(os.path.join(tree, top), exist_ok=True)
        folders += 1 + fan(os.path.join(tree, top), "d", width, 3 if top != "build" else 2, files)
    objects = os.path.join(tree, ".git", "objects")
    for i in range(256):
        os.makedirs(os.path.join(objects, f"{i:02x}"), exist_ok=True)
    folders += 2 + 256
    print(f"{tree}: {folders} folders")


if __name__ == "__main__":
    main()
