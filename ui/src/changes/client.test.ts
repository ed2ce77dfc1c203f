import { describe, expect, it } from 'vitest';
import { diffBlocks } from './blocks';
import { createChangesClient, type ChangesWorker } from './client';
import { mergeThree } from './merge';
import type { ChangesAnswer, ChangesRequest } from './protocol';

const local = async () => ({ diffBlocks, mergeThree });

/** A worker that answers in the page with the pure functions, or fails as told. */
function fakeWorker(mode: 'answers' | 'dies' | 'throws') {
  const listeners: Record<string, ((event: unknown) => void)[]> = {};
  const sent: ChangesRequest[] = [];
  const worker: ChangesWorker = {
    postMessage(message) {
      if (mode === 'throws') throw new Error('cannot clone');
      sent.push(message);
      queueMicrotask(() => {
        if (mode === 'dies') {
          for (const l of listeners.error ?? []) l({ message: 'gone' });
          return;
        }
        const data: ChangesAnswer =
          message.op === 'blocks'
            ? { id: message.id, blocks: diffBlocks(message.before, message.after) }
            : { id: message.id, error: 'no merge here' };
        for (const l of listeners.message ?? []) l({ data });
      });
    },
    addEventListener(type: string, listener: (event: never) => void) {
      (listeners[type] ??= []).push(listener as (event: unknown) => void);
    },
    terminate() {},
  };
  return { worker, sent };
}

describe('createChangesClient', () => {
  it('asks the worker and hands over its answer, or its error', async () => {
    const { worker, sent } = fakeWorker('answers');
    const client = createChangesClient(() => worker, local);
    await expect(client.diffBlocks('A\n', 'B\n')).resolves.toEqual(diffBlocks('A\n', 'B\n'));
    await expect(client.mergeThree('a', 'b', 'c')).rejects.toThrow('no merge here');
    expect(sent.map((m) => m.op)).toEqual(['blocks', 'merge']);
  });

  it.each(['dies', 'throws'] as const)(
    'answers in the page when the worker %s, for the open request and the later ones',
    async (mode) => {
      const { worker } = fakeWorker(mode);
      const client = createChangesClient(() => worker, local);
      await expect(client.diffBlocks('A\n', 'A\n\nB\n')).resolves.toEqual([
        { kind: 'same', text: 'A' },
        { kind: 'inserted', text: 'B' },
      ]);
      const merge = await client.mergeThree('x\n', 'y\n', 'x\n');
      expect(merge.conflicts).toBe(0);
    },
  );
});
