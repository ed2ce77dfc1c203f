#!/usr/bin/env python3
"""Generates a source-tree-like folder for the Markdown scan benchmark.

Folders hang off random earlier folders (shallow ones more often), so the
depth and fan-out look like a large source tree; files are spread over the
folders, about one in twenty of them Markdown. The same seed gives the same
tree. No folder carries a name the scan skips, so every tool walks all of it.
"""
import argparse
import os
import random

from tree_gen import random_folders

EXTENSIONS = ["c", "h", "c", "h", "S", "rs", "py", "txt", "rst", "json", "yaml", "Makefile"]
WORDS = ["core", "net", "fs", "mm", "arch", "util", "io", "test", "cfg", "drv", "ipc", "sched",
         "crypto", "sound", "video", "usb", "pci", "gpio", "block", "trace"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--folders", type=int, default=15000)
    ap.add_argument("--files", type=int, default=100000)
    ap.add_argument("--markdown-share", type=float, default=0.05)
    ap.add_argument("--seed", type=int, default=4)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    folders, _ = random_folders(args.root, args.folders, WORDS, rng)

    md = 0
    for n in range(args.files):
        folder = folders[rng.randrange(len(folders))]
        if rng.random() < args.markdown_share:
            name = "%s_%d.md" % (rng.choice(WORDS), n)
            body = "# %s\n\nSome text.\n" % name
            md += 1
        else:
            name = "%s_%d.%s" % (rng.choice(WORDS), n, rng.choice(EXTENSIONS))
            body = "x" * rng.randrange(0, 200)
        with open(os.path.join(folder, name), "w") as f:
            f.write(body)
    print("%d folders, %d files, %d Markdown files under %s"
          % (len(folders) - 1, args.files, md, args.root))


if __name__ == "__main__":
    main()
