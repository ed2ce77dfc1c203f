#!/usr/bin/env python3
"""Generates a documentation project for the document-graph benchmark.

10,000 Markdown documents (50 MB of text by default) in folders up to four
deep. Every document is prose with dense links: Markdown links to other
documents by relative path (some with "./", "../", "#section" or "?query"),
wiki links, links to images and other sites, inline code and fenced code, so
both patterns see the text they see in real documentation. The same seed gives
the same project.
"""
import argparse
import os
import random

WORDS = ("the of and to in is that for it as with was on be by this are from or have an they "
         "which one you had not but what all were when we there can been has more if will "
         "would about into them these some could other than then its only over also new "
         "after first way use work may just where most know get through back much before "
         "go good well should because each those people does how too little state same "
         "build test config module server client cache index query graph render").split()
FOLDERS = ["guide", "api", "design", "notes", "ops", "adr", "howto", "ref", "team", "infra"]


def rel_link(src_dir, dst):
    return os.path.relpath(dst, src_dir or ".").replace(os.sep, "/")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--docs", type=int, default=10000)
    ap.add_argument("--mb", type=float, default=50.0)
    ap.add_argument("--seed", type=int, default=6)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    folders = [""]
    while len(folders) < 400:
        parent = rng.choice(folders)
        if parent.count("/") >= 3:
            continue
        name = "%s%d" % (rng.choice(FOLDERS), len(folders))
        folders.append(name if not parent else parent + "/" + name)
    docs = []
    for n in range(args.docs):
        folder = rng.choice(folders)
        name = "%s-%d.md" % (rng.choice(WORDS), n)
        docs.append(folder + "/" + name if folder else name)

    per_doc = int(args.mb * 1_000_000 / args.docs)

    def sentence():
        return " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 16))).capitalize() + ". "

    def link(src):
        src_dir = os.path.dirname(src)
        dst = rng.choice(docs)
        r = rng.random()
        text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
        if r < 0.55:
            target = rel_link(src_dir, dst)
            if rng.random() < 0.15:
                target = "./" + target if not target.startswith(".") else target
            if rng.random() < 0.2:
                target += "#" + rng.choice(WORDS)
            elif rng.random() < 0.05:
                target += "?plain=1"
            return "[%s](%s)" % (text, target)
        if r < 0.75:
            page = rel_link(src_dir, dst)[:-3]
            return "[[%s]]" % page if rng.random() < 0.6 else "[[%s|%s]]" % (page, text)
        if r < 0.88:
            return "![%s](images/%s.png)" % (text, rng.choice(WORDS))
        if r < 0.95:
            return "[%s](https://example.com/%s/%s)" % (text, rng.choice(WORDS), rng.choice(WORDS))
        return "`src/%s/%s.rs`" % (rng.choice(WORDS), rng.choice(WORDS))

    total = 0
    for d in docs:
        path = os.path.join(args.root, d)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        parts = ["# %s\n\n" % os.path.basename(d)[:-3]]
        size = len(parts[0])
        while size < per_doc:
            r = rng.random()
            if r < 0.08:
                block = "```\n%s\n```\n\n" % "\n".join(sentence() for _ in range(3))
            elif r < 0.16:
                block = "## %s\n\n" % sentence().strip(". ")
            else:
                # A paragraph with a link every 60 to 200 characters.
                bits = []
                for _ in range(rng.randint(3, 8)):
                    bits.append(sentence()[: rng.randint(40, 180)])
                    bits.append(link(d) + " ")
                block = "".join(bits) + "\n\n"
            parts.append(block)
            size += len(block)
        text = "".join(parts)
        with open(path, "w") as f:
            f.write(text)
        total += len(text.encode())
    print("%d documents, %.1f MB" % (len(docs), total / 1e6))


if __name__ == "__main__":
    main()
