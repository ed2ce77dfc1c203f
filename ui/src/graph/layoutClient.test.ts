import { describe, expect, it, vi } from 'vitest';
import type { LayoutReply, LayoutRequest } from './worker/docGraphLayout';
import { startLayout, type LayoutWorkerLike } from './layoutClient';

function fakeWorker() {
  const worker = {
    posted: [] as LayoutRequest[],
    terminated: false,
    onmessage: null as LayoutWorkerLike['onmessage'],
    postMessage(message: LayoutRequest) {
      this.posted.push(message);
    },
    terminate() {
      this.terminated = true;
    },
    reply(data: LayoutReply) {
      this.onmessage?.({ data } as MessageEvent<LayoutReply>);
    },
  };
  return worker;
}

const INIT = {
  nodeList: [{ id: 'a.md', linkCount: 0 }],
  linkList: [],
  width: 640,
  height: 480,
};

describe('startLayout', () => {
  it('sends init, passes ticks and the end on, and pins through the worker', () => {
    const worker = fakeWorker();
    const onTick = vi.fn();
    const onEnd = vi.fn();
    const session = startLayout(INIT, { onTick, onEnd }, () => worker);
    expect(worker.posted).toEqual([{ type: 'init', data: INIT }]);

    const positions = new Float32Array([1, 2]);
    worker.reply({ type: 'tick', positions });
    worker.reply({ type: 'end' });
    expect(onTick).toHaveBeenCalledWith(positions);
    expect(onEnd).toHaveBeenCalledTimes(1);

    session.pin('a.md', 3, 4);
    session.unpin('a.md');
    expect(worker.posted.slice(1)).toEqual([
      { type: 'pin', data: { id: 'a.md', x: 3, y: 4 } },
      { type: 'unpin', data: { id: 'a.md' } },
    ]);
  });

  it('reports nothing and sends nothing once terminated', () => {
    const worker = fakeWorker();
    const onTick = vi.fn();
    const session = startLayout(INIT, { onTick, onEnd: vi.fn() }, () => worker);
    const handler = worker.onmessage;
    session.terminate();
    expect(worker.terminated).toBe(true);
    handler?.({
      data: { type: 'tick', positions: new Float32Array(2) },
    } as MessageEvent<LayoutReply>);
    session.pin('a.md', 0, 0);
    expect(onTick).not.toHaveBeenCalled();
    expect(worker.posted).toHaveLength(1);
  });
});
