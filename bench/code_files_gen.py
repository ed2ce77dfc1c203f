#!/usr/bin/env python3
"""Generates a large source tree for the file-index and code-reference benchmark.

Folders hang off random earlier folders (shallow ones more often), so depth
and fan-out look like a big monorepo; files are spread over them with source
extensions. The files are empty: the index only lists names. No folder carries
a name the index skips, so every tool has to walk all of it. The same seed
gives the same tree.
"""
import argparse
import os
import random

from tree_gen import random_folders

EXTENSIONS = ["c", "h", "cc", "rs", "py", "ts", "tsx", "go", "java", "json", "yaml", "txt"]
WORDS = ["core", "net", "fs", "mm", "arch", "util", "io", "test", "cfg", "drv", "ipc", "sched",
         "crypto", "sound", "video", "usb", "pci", "gpio", "block", "trace", "api", "ui"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--folders", type=int, default=20000)
    ap.add_argument("--files", type=int, default=240000)
    ap.add_argument("--seed", type=int, default=5)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    folders, depth = random_folders(args.root, args.folders, WORDS, rng)

    for n in range(args.files):
        folder = folders[rng.randrange(len(folders))]
        name = "%s_%d.%s" % (rng.choice(WORDS), n, rng.choice(EXTENSIONS))
        with open(os.path.join(folder, name), "w"):
            pass
    # A document for the references to start from, a few folders deep.
    deep = max(range(len(folders)), key=lambda k: (depth[k] == 4, -k))
    with open(os.path.join(folders[deep], "NOTES.md"), "w") as f:
        f.write("# Notes\n")
    print(os.path.relpath(os.path.join(folders[deep], "NOTES.md"), args.root))


if __name__ == "__main__":
    main()
