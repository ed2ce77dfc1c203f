#!/usr/bin/env python3
"""Start-up time and idle memory of the app against the architecture's floor.

For each program, over repeated runs: the time from process start to the
page's first contentful paint, and the summed proportional set size (PSS)
of the program and all its descendant processes (web, network processes)
once idle. Prints medians and the app/floor ratios, then where each
program's start went (medians): until the view starts loading (the
program's own set-up), and from there to the first paint; for the app also
the page's own phases and the files it fetched; and the CPU time each
process had used when the first paint was reported.

usage: run.py APP FLOOR [RUNS]   (needs a display: run under xvfb-run)
"""
import json
import os
import queue
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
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


TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def cpu_ms(pids):
    """CPU time (user + system) the processes used so far, by process name."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                head, rest = f.read().rsplit(")", 1)
        except OSError:
            continue
        name = head.split("(", 1)[1]
        fields = rest.split()
        out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) * TICK_MS
    return out


def measure(argv, env):
    """(ms to first paint, idle PSS in KiB, phases: name -> ms)."""
    start = time.time() * 1000.0
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, start_new_session=True)
    lines = queue.Queue()

    def read():
        for line in proc.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    try:
        seen = {}
        while "first-paint" not in seen:
            line = lines.get()
            if line is None:
                raise RuntimeError(f"{argv[0]} exited without painting")
            key, _, value = line.strip().partition(" ")
            seen[key] = value
        # Read at once: on a busy machine the CPU the start took is a steadier
        # figure than its wall time.
        cpu = cpu_ms(descendants(proc.pid))
        time.sleep(IDLE_SECONDS)
        while not lines.empty():
            line = lines.get()
            if line:
                key, _, value = line.strip().partition(" ")
                seen.setdefault(key, value)
        paint = float(seen["first-paint"])
        steps = phases(start, seen)
        for name, ms in cpu.items():
            steps[f"CPU until first paint: {name}"] = ms
        steps["CPU until first paint: all processes"] = sum(cpu.values())
        return paint - start, pss_kib(descendants(proc.pid)), steps
    finally:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait()


def phases(start, seen):
    """Where one start went, in ms, from what the program reported."""
    out = {}
    paint = float(seen["first-paint"])
    if "load-start" in seen:
        load = float(seen["load-start"])
        out["process start to load start"] = load - start
        out["load start to first paint"] = paint - load
    if "page-timeline" in seen:
        page = json.loads(seen["page-timeline"])
        if "load-start" in seen:
            out["load start to page time origin"] = page["origin"] - float(seen["load-start"])
        doc = page.get("document") or {}
        for name in ("received", "interactive", "loaded"):
            if name in doc:
                out[f"page: document {name}"] = doc[name]
        for f in page.get("files", []):
            kind = f["path"].rsplit(".", 1)[-1]
            label = "/assets/index.js" if kind == "js" and "/index-" in f["path"] else (
                "/assets/index.css" if kind == "css" and "/index-" in f["path"] else f["path"])
            out.setdefault(f"page: {label} fetched", f["end"])
        for m in page.get("marks", []):
            out[f"page: mark {m['name']}"] = m["at"]
        if page.get("paint") is not None:
            out["page: first paint"] = page["paint"]
    return out


def main():
    app, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    results = {"app": ([], []), "floor": ([], [])}
    timelines = {"app": [], "floor": []}
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, SCRIVLET_REPORT_FIRST_PAINT="1", XDG_DATA_HOME=home,
                   SCRIVLET_PROJECTS_CONFIG=os.path.join(home, "projects.json"))
        # Warm the file cache, then alternate so both see the same conditions.
        measure([app], env)
        measure([floor], env)
        for _ in range(runs):
            for name, argv in (("app", [app]), ("floor", [floor])):
                ms, kib, steps = measure(argv, env)
                results[name][0].append(ms)
                results[name][1].append(kib)
                timelines[name].append(steps)
    med = {k: (statistics.median(v[0]), statistics.median(v[1])) for k, v in results.items()}
    for name in ("app", "floor"):
        ms, kib = med[name]
        print(f"{name:6} start-up to first paint: {ms:7.1f} ms   idle PSS: {kib / 1024:6.1f} MiB"
              f"   (runs: {runs}, ms min/max {min(results[name][0]):.0f}/{max(results[name][0]):.0f})")
    print(f"ratio  start-up: {med['app'][0] / med['floor'][0]:.2f}x   "
          f"memory: {med['app'][1] / med['floor'][1]:.2f}x")
    for name in ("app", "floor"):
        print(f"{name}: where the start went (medians; page entries in ms from the page's time origin)")
        keys = list(dict.fromkeys(k for steps in timelines[name] for k in steps))
        for key in keys:
            values = [steps[key] for steps in timelines[name] if key in steps]
            print(f"  {key:48} {statistics.median(values):8.1f} ms")


if __name__ == "__main__":
    main()
