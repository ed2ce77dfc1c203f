import { describe, expect, it } from 'vitest';
import { createLeaveGuard } from './leaveGuard';

describe('createLeaveGuard', () => {
  it('lets the person leave when no page set a check', async () => {
    expect(await createLeaveGuard().mayLeave()).toBe(true);
  });

  it.each([
    ['a yes', () => true, true],
    ['a no', () => false, false],
    ['a yes given later', () => Promise.resolve(true), true],
    ['a no given later', () => Promise.resolve(false), false],
    [
      'a check that throws',
      () => {
        throw new Error('broken');
      },
      false,
    ],
    ['a check that fails later', () => Promise.reject(new Error('broken')), false],
  ])('follows %s of the check', async (_, check, expected) => {
    const guard = createLeaveGuard();
    guard.set(check);
    expect(await guard.mayLeave()).toBe(expected);
  });

  it('forgets a removed check, but never a newer one for an older removal', async () => {
    const guard = createLeaveGuard();
    const removeFirst = guard.set(() => false);
    const removeSecond = guard.set(() => false);
    removeFirst();
    expect(await guard.mayLeave()).toBe(false);
    removeSecond();
    expect(await guard.mayLeave()).toBe(true);
  });
});
