#!/usr/bin/env python3
"""System calls per folder while the watcher places its watches: the whole
`scrivlet --watch` process under `strace -f -c`, on the watcher benchmark's
tree and on an empty project at the same depth; the difference in calls over
the difference in folders watched (successful inotify_add_watch calls). The
same for `inotifywait -r` on the same tree, as the peer.

The difference leaves out what every start costs (loading, the registry,
the watches on the folders above the project) and keeps what grows with
the tree.

usage: watch_syscalls.py SCRIVLET [TREE]   (default tree: /tmp/scrivlet-watch-tree,
                                            made by watch_tree.py when missing)
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def strace_counts(argv, ready, env):
    """Runs argv under `strace -f -c` until it writes `ready` on standard
    error, stops it with SIGTERM and answers {syscall: (calls, errors)}."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        tracer = subprocess.Popen(["strace", "-f", "-c", "-o", out.name, *argv], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        seen = ""
        for line in tracer.stderr:
            seen += line
            if ready in line:
                break
        else:
            tracer.wait()
            raise RuntimeError(f"{argv[0]} never said {ready!r}:\n{seen}")
        # The traced program, not strace, is told to stop, so it ends as it
        # would when interrupted and strace writes its table.
        with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
            for pid in f.read().split():
                os.kill(int(pid), signal.SIGTERM)
        tracer.stderr.read()
        tracer.wait()
        counts = {}
        for line in out.read().splitlines():
            # % time, seconds, usecs/call, calls, [errors,] syscall
            fields = line.split()
            if len(fields) < 5 or not re.fullmatch(r"[\d.]+", fields[0]):
                continue
            name = fields[-1]
            if name == "total":
                continue
            calls = int(fields[3])
            errors = int(fields[4]) if len(fields) == 6 else 0
            counts[name] = (calls, errors)
        return counts


def watches(counts):
    calls, errors = counts.get("inotify_add_watch", (0, 0))
    return calls - errors


def per_folder(on_tree, on_empty):
    folders = watches(on_tree) - watches(on_empty)
    names = set(on_tree) | set(on_empty)
    extra = {n: on_tree.get(n, (0, 0))[0] - on_empty.get(n, (0, 0))[0] for n in names}
    total = sum(extra.values())
    return folders, total / folders, sorted(extra.items(), key=lambda kv: -kv[1])


def report(name, on_tree, on_empty):
    folders, ratio, extra = per_folder(on_tree, on_empty)
    print(f"  {name:26} {ratio:5.2f} calls per folder ({folders} folders watched)")
    shown = [f"{n} {c / folders:.2f}" for n, c in extra if c / folders >= 0.005]
    print(f"  {'':26} " + ", ".join(shown))


def main():
    scrivlet = os.path.abspath(sys.argv[1])
    tree = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "/tmp/scrivlet-watch-tree")
    if not os.path.isdir(tree):
        subprocess.run([sys.executable, os.path.join(HERE, "watch_tree.py"), tree], check=True)
    # The empty project sits at the tree's depth, so the watches above both
    # cost the same.
    with tempfile.TemporaryDirectory(dir=os.path.dirname(tree)) as home:
        empty = os.path.join(home, "e")
        os.mkdir(empty)
        registry = os.path.join(home, "projects.json")
        with open(registry, "w") as f:
            json.dump({"projects": [
                {"id": pid, "name": pid, "folderPath": folder, "enabled": True,
                 "excludedMarkdownFolders": [], "createdAt": "2024-01-01T00:00:00.000Z",
                 "updatedAt": "2024-01-01T00:00:00.000Z"}
                for pid, folder in (("tree", tree), ("empty", empty))]}, f)
        env = dict(os.environ, XDG_DATA_HOME=home, SCRIVLET_PROJECTS_CONFIG=registry)
        print(f"tree: {tree}")
        ours = [strace_counts([scrivlet, "--watch", pid], "watching ", env)
                for pid in ("tree", "empty")]
        peer = [strace_counts(["inotifywait", "-r", "-m", "-e", "create,delete,modify,attrib,move",
                               folder], "Watches established.", env)
                for folder in (tree, empty)]
    print("system calls per watched folder (strace -f -c, whole process, tree minus empty):")
    report("scrivlet --watch", *ours)
    report("inotifywait -r", *peer)


if __name__ == "__main__":
    main()
