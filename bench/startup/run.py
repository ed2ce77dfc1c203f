#!/usr/bin/env python3
"""Start-up time and idle memory of the app against the architecture's floor.

For each program, over repeated runs: the time from process start to the
page's first contentful paint, and the summed proportional set size (PSS)
of the program and all its descendant processes (web, network processes)
once idle. Prints medians and the app/floor ratios.

usage: run.py APP FLOOR [RUNS]   (needs a display: run under xvfb-run)
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

IDLE_SECONDS = 3.0


def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(pid))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(argv, env):
    start = time.time() * 1000.0
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, start_new_session=True)
    try:
        for line in proc.stdout:
            if line.startswith("first-paint "):
                paint = float(line.split()[1])
                break
        else:
            raise RuntimeError(f"{argv[0]} exited without painting")
        time.sleep(IDLE_SECONDS)
        return paint - start, pss_kib(descendants(proc.pid))
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()


def main():
    app, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    results = {"app": ([], []), "floor": ([], [])}
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, SCRIVLET_REPORT_FIRST_PAINT="1", XDG_DATA_HOME=home,
                   SCRIVLET_PROJECTS_CONFIG=os.path.join(home, "projects.json"))
        # Warm the file cache, then alternate so both see the same conditions.
        measure([app], env)
        measure([floor], env)
        for _ in range(runs):
            for name, argv in (("app", [app]), ("floor", [floor])):
                ms, kib = measure(argv, env)
                results[name][0].append(ms)
                results[name][1].append(kib)
    med = {k: (statistics.median(v[0]), statistics.median(v[1])) for k, v in results.items()}
    for name in ("app", "floor"):
        ms, kib = med[name]
        print(f"{name:6} start-up to first paint: {ms:7.1f} ms   idle PSS: {kib / 1024:6.1f} MiB"
              f"   (runs: {runs}, ms min/max {min(results[name][0]):.0f}/{max(results[name][0]):.0f})")
    print(f"ratio  start-up: {med['app'][0] / med['floor'][0]:.2f}x   "
          f"memory: {med['app'][1] / med['floor'][1]:.2f}x")


if __name__ == "__main__":
    main()
