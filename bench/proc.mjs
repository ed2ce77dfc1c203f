// What the in-app benchmarks read of the app's processes in /proc: the
// process tree under the app, the CPU time and the memory (PSS) of a set of
// processes.
import { readdirSync, readFileSync } from "node:fs";

/** `root` and every process below it. */
export function descendants(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // Gone meanwhile.
    }
  }
  const found = [];
  for (const todo = [root]; todo.length; ) {
    const pid = todo.pop();
    found.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return found;
}

/** User and system CPU time of `pids`, in clock ticks. */
export function cpuTicks(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      total += Number(f[11]) + Number(f[12]);
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}

/** The proportional set size of `pids` together, in MiB. */
export function pssMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+)/m);
      if (m) kib += Number(m[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  return kib / 1024;
}

/**
 * CPU time (user + system, in clock ticks) of every thread of `pids`, summed
 * by thread name: on a shared machine, the work a step cost each thread
 * (a web process's main thread, its workers, its collector) whatever else ran.
 */
export function threadTicks(pids) {
  const byName = {};
  for (const pid of pids) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        byName[name] = (byName[name] ?? 0) + Number(f[11]) + Number(f[12]);
      } catch {
        // Gone meanwhile.
      }
    }
  }
  return byName;
}

/** What each thread name spent between two `threadTicks` readings, in ms, busiest first. */
export function threadMsBetween(before, after, ticksPerSecond = 100) {
  const out = [];
  for (const [name, ticks] of Object.entries(after)) {
    const spent = ticks - (before[name] ?? 0);
    if (spent > 0) out.push([name, (spent * 1000) / ticksPerSecond]);
  }
  return out.sort((a, b) => b[1] - a[1]);
}
