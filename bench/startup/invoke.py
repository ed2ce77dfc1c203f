#!/usr/bin/env python3
"""The fixed cost of a headless command: `scrivlet --invoke list_projects` on
a registry of three projects against `fdfind` on an empty folder.

Whole processes, output thrown away. For each: the median wall time from
spawn to exit and the median maximum resident set size (the kernel's own
accounting, read by GNU time), over RUNS runs alternated so that drifts of
a shared machine hit both; then the ratios to fd of the same run.

usage: invoke.py SCRIVLET [RUNS]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def wall_ms(argv, env):
    """Wall milliseconds of one run, from spawn to exit."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env,
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
        _, status = os.waitpid(pid, 0)
        wall = (time.perf_counter() - start) * 1000.0
    finally:
        os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{argv} failed with status {status}")
    return wall


def max_rss_kib(argv, env):
    """Maximum resident set size of one run, in KiB. Through GNU time: a
    process started straight from Python would be charged Python's own
    resident set, which the kernel keeps as the high-water mark across exec."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], env=env, check=True,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    scrivlet = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 41
    fd = shutil.which("fdfind")
    if fd is None:
        sys.exit("missing: fdfind (apt-get install fd-find)")
    with tempfile.TemporaryDirectory() as home:
        empty = os.path.join(home, "empty")
        os.mkdir(empty)
        projects = []
        for i in range(3):
            folder = os.path.join(home, f"project{i}")
            os.mkdir(folder)
            projects.append({"id": f"p{i}", "name": f"Project {i}", "folderPath": folder,
                             "enabled": True, "excludedMarkdownFolders": [],
                             "createdAt": "2024-01-01T00:00:00.000Z",
                             "updatedAt": "2024-01-01T00:00:00.000Z"})
        registry = os.path.join(home, "projects.json")
        with open(registry, "w") as f:
            json.dump({"projects": projects}, f)
        env = dict(os.environ, XDG_DATA_HOME=home, SCRIVLET_PROJECTS_CONFIG=registry)
        tools = {
            "scrivlet --invoke list_projects": [scrivlet, "--invoke", "list_projects"],
            "fdfind . EMPTY": [fd, ".", empty],
        }
        results = {name: ([], []) for name in tools}
        for argv in tools.values():  # warm the file cache
            wall_ms(argv, env)
        for _ in range(runs):
            for name, argv in tools.items():
                results[name][0].append(wall_ms(argv, env))
                results[name][1].append(max_rss_kib(argv, env))
    print(f"load average: {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores; {runs} runs each")
    med = {}
    for name, (walls, rsss) in results.items():
        med[name] = (statistics.median(walls), statistics.median(rsss))
        print(f"  {name:34} wall {med[name][0]:6.1f} ms (min {min(walls):5.1f})"
              f"   max RSS {med[name][1] / 1024:5.1f} MiB")
    ours, peer = med["scrivlet --invoke list_projects"], med["fdfind . EMPTY"]
    print(f"  ratio scrivlet/fd: wall {ours[0] / peer[0]:.2f}x   max RSS {ours[1] / peer[1]:.2f}x")


if __name__ == "__main__":
    main()
