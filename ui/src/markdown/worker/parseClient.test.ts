import { describe, expect, it } from 'vitest';
import { createParseClient, isSuperseded, type ParseWorker } from './parseClient';
import type { ParseAnswer, ParseMessage, ParseRequest } from './protocol';

/** A worker whose answers the test gives by hand. */
class FakeWorker implements ParseWorker {
  sent: ParseRequest[] = [];
  cancels: number[] = [];
  terminated = false;
  private listeners: Record<string, ((event: never) => void)[]> = {};
  postMessage(message: ParseMessage) {
    if ('cancel' in message) this.cancels.push(message.cancel);
    else this.sent.push(message);
  }
  addEventListener(type: string, listener: (event: never) => void) {
    (this.listeners[type] ??= []).push(listener);
  }
  terminate() {
    this.terminated = true;
  }
  emit(type: string, event: unknown) {
    for (const listener of this.listeners[type] ?? []) listener(event as never);
  }
  answer(data: ParseAnswer) {
    this.emit('message', { data });
  }
  /** Answers the last request sent with the HTML named after its source. */
  answerLast() {
    const request = this.sent.at(-1)!;
    this.answer({ id: request.id, piece: [`<p>${request.source}</p>`] });
    this.answer({ id: request.id, done: true });
  }
}

/** Settles of a promise, readable without awaiting in between. */
function track(promise: Promise<string[]>) {
  const state: { value?: string[]; error?: unknown } = {};
  promise.then(
    (value) => (state.value = value),
    (error: unknown) => (state.error = error),
  );
  return state;
}
const settle = () => new Promise((r) => setTimeout(r, 0));

function client() {
  const workers: FakeWorker[] = [];
  const parse = createParseClient(() => {
    const worker = new FakeWorker();
    workers.push(worker);
    return worker;
  });
  return { parse, workers };
}

describe('Markdown parse worker client', () => {
  it('starts one worker on the first request and matches answers to requests, one parse at a time', async () => {
    const { parse, workers } = client();
    expect(workers).toHaveLength(0);
    const a = track(parse('a', 'm1'));
    const b = track(parse('b', 'm2'));
    const c = track(parse('c', 'm3'));
    expect(workers).toHaveLength(1);
    const [worker] = workers;
    expect(worker.sent).toEqual([{ id: expect.any(Number), source: 'a', marker: 'm1' }]);

    // An answer to an id it never asked for is no answer.
    worker.answer({ id: 999, piece: ['stray'] });
    worker.answer({ id: 999, done: true });
    await settle();
    expect(a).toEqual({});

    worker.answerLast();
    expect(worker.sent.map((r) => r.source)).toEqual(['a', 'b']);
    // A failed parse rejects its own request only.
    worker.answer({ id: worker.sent[1].id, error: 'bad input' });
    worker.answerLast();
    await settle();
    expect(a).toEqual({ value: ['<p>a</p>'] });
    expect((b.error as Error).message).toBe('bad input');
    expect(isSuperseded(b.error)).toBe(false);
    expect(c).toEqual({ value: ['<p>c</p>'] });
    expect(new Set(worker.sent.map((r) => r.id)).size).toBe(3);
    expect(workers).toHaveLength(1);
  });

  it("drops a caller's waiting request when it asks again, but answers the one being parsed", async () => {
    const { parse, workers } = client();
    const editor = {};
    const other = {};
    const first = track(parse('v1', 'm', editor));
    const second = track(parse('v2', 'm', editor));
    const elsewhere = track(parse('x', 'm', other));
    const third = track(parse('v3', 'm', editor));
    await settle();
    expect(isSuperseded(second.error)).toBe(true);

    const [worker] = workers;
    worker.answerLast();
    worker.answerLast();
    worker.answerLast();
    await settle();
    // v2 was never parsed; the other caller kept its place in the queue.
    expect(worker.sent.map((r) => r.source)).toEqual(['v1', 'x', 'v3']);
    expect(first).toEqual({ value: ['<p>v1</p>'] });
    expect(elsewhere).toEqual({ value: ['<p>x</p>'] });
    expect(third).toEqual({ value: ['<p>v3</p>'] });
  });

  it('stops the piecewise parse of a caller that asks again, and starts the new one at once', async () => {
    const { parse, workers } = client();
    const view = {};
    const other = {};
    const pieces: string[][] = [];
    const large = track(parse('large', 'm', view, undefined, (p) => pieces.push(p)));
    const [worker] = workers;
    const largeId = worker.sent[0].id;
    worker.answer({ id: largeId, piece: ['<p>start</p>'] });
    const elsewhere = track(parse('x', 'm', other));
    const next = track(parse('small', 'm', view));
    await settle();
    expect(isSuperseded(large.error)).toBe(true);
    // The worker is told to stop, and the next request in line goes out at once.
    expect(worker.cancels).toEqual([largeId]);
    expect(worker.sent.map((r) => r.source)).toEqual(['large', 'x']);
    // A piece the worker sent before it heard the cancel is no answer.
    worker.answer({ id: largeId, piece: ['<p>late</p>'] });
    worker.answerLast();
    worker.answerLast();
    await settle();
    expect(pieces).toEqual([['<p>start</p>']]);
    expect(elsewhere).toEqual({ value: ['<p>x</p>'] });
    expect(next).toEqual({ value: ['<p>small</p>'] });
  });

  it('hands over the pieces of a request that takes them as they come, then all of them', async () => {
    const { parse, workers } = client();
    const pieces: string[][] = [];
    const all = track(parse('long', 'm', undefined, undefined, (piece) => pieces.push(piece)));
    const plain = track(parse('short', 'm'));
    const [worker] = workers;
    const { id, pieceChars } = worker.sent[0];
    expect(pieceChars).toBeGreaterThan(0);
    worker.answer({ id, piece: ['<h1>a</h1>', '<p>b</p>'] });
    expect(pieces).toEqual([['<h1>a</h1>', '<p>b</p>']]);
    worker.answer({ id, piece: ['<p>c</p>'] });
    await settle();
    // Nothing is done, nor anything else sent, before the last piece.
    expect(all).toEqual({});
    expect(worker.sent).toHaveLength(1);
    worker.answer({ id, done: true });
    await settle();
    expect(pieces).toHaveLength(2);
    expect(all).toEqual({ value: ['<h1>a</h1>', '<p>b</p>', '<p>c</p>'] });
    // A caller that takes no pieces gets them all at once.
    expect(worker.sent[1].pieceChars).toBeUndefined();
    worker.answerLast();
    await settle();
    expect(plain).toEqual({ value: ['<p>short</p>'] });
  });

  it('rejects a request whose parse fails after some of its pieces', async () => {
    const { parse, workers } = client();
    const pieces: string[][] = [];
    const all = track(parse('long', 'm', undefined, undefined, (piece) => pieces.push(piece)));
    const [worker] = workers;
    worker.answer({ id: worker.sent[0].id, piece: ['<p>a</p>'] });
    worker.answer({ id: worker.sent[0].id, error: 'too deep' });
    await settle();
    expect(pieces).toEqual([['<p>a</p>']]);
    expect((all.error as Error).message).toBe('too deep');
  });

  it("fails a request whose caller's piece handler threw, and goes on with the next", async () => {
    const { parse, workers } = client();
    let calls = 0;
    const all = track(
      parse('long', 'm', undefined, undefined, () => {
        calls++;
        throw new Error('no room');
      }),
    );
    const next = track(parse('next', 'm'));
    const [worker] = workers;
    const { id } = worker.sent[0];
    worker.answer({ id, piece: ['<p>a</p>'] });
    worker.answer({ id, piece: ['<p>b</p>'] });
    worker.answer({ id, done: true });
    worker.answerLast();
    await settle();
    expect(calls).toBe(1);
    expect((all.error as Error).message).toBe('no room');
    expect(next).toEqual({ value: ['<p>next</p>'] });
  });

  it('rejects every open and later request when the worker fails, so the caller can fall back', async () => {
    const { parse, workers } = client();
    const running = track(parse('a', 'm'));
    const queued = track(parse('b', 'm'));
    workers[0].emit('error', { message: 'SyntaxError: Unexpected token' });
    await settle();
    expect((running.error as Error).message).toMatch(/worker failed: SyntaxError/);
    expect((queued.error as Error).message).toMatch(/worker failed/);
    expect(workers[0].terminated).toBe(true);
    await expect(parse('c', 'm')).rejects.toThrow(/worker failed/);
    expect(workers).toHaveLength(1);
  });

  it('rejects when the worker cannot be created, and does not try again', async () => {
    let starts = 0;
    const parse = createParseClient(() => {
      starts++;
      throw new Error('SecurityError: blocked by the content security policy');
    });
    await expect(parse('a', 'm')).rejects.toThrow(/SecurityError/);
    await expect(parse('b', 'm')).rejects.toThrow(/SecurityError/);
    expect(starts).toBe(1);
  });
});
