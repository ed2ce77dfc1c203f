// Work written as steps (a generator that yields between them), run either
// in one go or one task per step, so that long work can leave the page
// free for the keys typed meanwhile.

/** Runs every step at once and returns the result. */
export function runSteps<T>(steps: Generator<void, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs the steps one task each; null when `isCurrent` turned false between them. */
export async function runStepsInTasks<T>(
  steps: Generator<void, T>,
  isCurrent: () => boolean,
): Promise<T | null> {
  for (;;) {
    await nextTask();
    if (!isCurrent()) return null;
    const step = steps.next();
    if (step.done) return step.value;
  }
}
