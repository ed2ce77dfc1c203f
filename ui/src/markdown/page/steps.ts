// Work written as steps (a generator that yields between them), run either
// in one go or spread over tasks, so that long work can leave the page free
// for the keys typed meanwhile.

/** Runs every step at once and returns the result. */
export function runSteps<T>(steps: Generator<void, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

// A task of its own without a timer: timers set from timers wait at least
// 4 ms after a few rounds, which a rendering in many steps would pay each time.
function taskQueue(): () => Promise<void> {
  if (typeof MessageChannel === 'undefined') {
    return () => new Promise<void>((resolve) => setTimeout(resolve, 0));
  }
  const channel = new MessageChannel();
  const waiting: (() => void)[] = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  return () =>
    new Promise<void>((resolve) => {
      waiting.push(resolve);
      channel.port2.postMessage(null);
    });
}

let queue: (() => Promise<void>) | null = null;
const nextTask = () => (queue ??= taskQueue())();

// How long one task runs steps before it leaves the page to other work: well
// under a frame, so that a key typed meanwhile waits no longer than that and
// the step in progress.
const TASK_MS = 8;

/**
 * Runs the steps in tasks, as many in each as fit in `TASK_MS`; null when
 * `isCurrent` turned false between tasks.
 */
export async function runStepsInTasks<T>(
  steps: Generator<void, T>,
  isCurrent: () => boolean,
): Promise<T | null> {
  for (;;) {
    await nextTask();
    if (!isCurrent()) return null;
    const start = performance.now();
    do {
      const step = steps.next();
      if (step.done) return step.value;
    } while (performance.now() - start < TASK_MS);
  }
}
