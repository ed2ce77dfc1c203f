import { describe, expect, it } from 'vitest';
import { DraftWriter, type DraftKey, type Timers } from './draftWriter';

const A: DraftKey = { projectId: 'p', path: 'a.md' };
const B: DraftKey = { projectId: 'p', path: 'b.md' };
const DELAY = 1000;

/** A clock moved by hand. */
function manualTimers() {
  let now = 0;
  let queue: { at: number; run: () => void; handle: number }[] = [];
  let next = 1;
  const timers: Timers = {
    set(run, ms) {
      const handle = next++;
      queue.push({ at: now + ms, run, handle });
      return handle;
    },
    clear(handle) {
      queue = queue.filter((t) => t.handle !== handle);
    },
  };
  const advance = (ms: number) => {
    now += ms;
    const due = queue.filter((t) => t.at <= now).sort((x, y) => x.at - y.at);
    queue = queue.filter((t) => t.at > now);
    for (const t of due) t.run();
  };
  return { timers, advance };
}

/** A store whose calls finish when the test says so; it logs what starts and ends. */
function manualStore() {
  const log: string[] = [];
  const open: { name: string; finish(ok: boolean): void }[] = [];
  const call = (name: string) =>
    new Promise<void>((resolve, reject) => {
      log.push(`start ${name}`);
      open.push({
        name,
        finish: (ok) => {
          log.push(`end ${name}`);
          if (ok) resolve();
          else reject(new Error('refused'));
        },
      });
    });
  return {
    log,
    calls: {
      save: (key: DraftKey, content: string, base: string) =>
        call(`save ${key.path} ${content} (${base})`),
      discard: (key: DraftKey) => call(`discard ${key.path}`),
    },
    /** Finishes the oldest open call. */
    async finish(ok = true) {
      open.shift()!.finish(ok);
      await settle();
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function setup() {
  const { timers, advance } = manualTimers();
  const store = manualStore();
  const writer = new DraftWriter(store.calls, DELAY, timers);
  return { writer, store, advance };
}

describe('DraftWriter', () => {
  it('writes once typing pauses, with the latest text and base', async () => {
    const { writer, store, advance } = setup();
    writer.keep(A, 'a', 'v1');
    advance(600);
    writer.keep(A, 'ab', 'v1');
    advance(600);
    writer.keep(A, 'abc', 'v2');
    advance(DELAY - 1);
    await settle();
    expect(store.log).toEqual([]);
    advance(1);
    await settle();
    expect(store.log).toEqual(['start save a.md abc (v2)']);
  });

  it('never lets two calls for one document overlap, and keeps their order', async () => {
    const { writer, store, advance } = setup();
    writer.keep(A, 'one', 'v1');
    advance(DELAY);
    await settle();
    writer.keep(A, 'two', 'v1');
    advance(DELAY);
    await settle();
    expect(store.log).toEqual(['start save a.md one (v1)']);
    await store.finish();
    expect(store.log).toEqual([
      'start save a.md one (v1)',
      'end save a.md one (v1)',
      'start save a.md two (v1)',
    ]);
  });

  it('lets calls for other documents run at the same time', async () => {
    const { writer, store, advance } = setup();
    writer.keep(A, 'a', 'v1');
    writer.keep(B, 'b', 'v1');
    advance(DELAY);
    await settle();
    expect(store.log).toEqual(['start save a.md a (v1)', 'start save b.md b (v1)']);
  });

  it.each([
    ['a waiting write', false],
    ['a write already sent', true],
  ])('removes the draft after %s, which never writes it again', async (_, sent) => {
    const { writer, store, advance } = setup();
    writer.keep(A, 'late', 'v1');
    if (sent) {
      advance(DELAY);
      await settle();
    }
    const discarded = writer.discard(A);
    advance(DELAY * 3);
    await settle();
    if (sent) await store.finish();
    await store.finish();
    await discarded;
    advance(DELAY * 3);
    await settle();
    const expected = sent ? ['start save a.md late (v1)', 'end save a.md late (v1)'] : [];
    expect(store.log).toEqual([...expected, 'start discard a.md', 'end discard a.md']);
  });

  it.each([
    ['when typing pauses', false],
    ['when flushed', true],
  ])('drops a write that is no longer wanted %s', async (_, flush) => {
    const { writer, store, advance } = setup();
    let editing = true;
    writer.keep(A, 'typed during the save', 'v1', () => editing);
    editing = false;
    if (flush) await writer.flush(A);
    advance(DELAY);
    await settle();
    expect(store.log).toEqual([]);
  });

  it('flushes the waiting write at once, and settles when it is done', async () => {
    const { writer, store } = setup();
    writer.keep(A, 'now', 'v1');
    let settled = false;
    const flushed = writer.flush(A).then(() => (settled = true));
    await settle();
    expect(store.log).toEqual(['start save a.md now (v1)']);
    expect(settled).toBe(false);
    await store.finish();
    await flushed;
    expect(settled).toBe(true);
  });

  it('flushes the waiting writes of every document when the page goes', async () => {
    const { writer, store } = setup();
    writer.keep(A, 'a', 'v1');
    writer.forget(B);
    writer.flushAll();
    await settle();
    expect(store.log).toEqual(['start save a.md a (v1)', 'start discard b.md']);
  });

  it('forgets a draft once typing pauses, unless typing starts again', async () => {
    const { writer, store, advance } = setup();
    writer.forget(A);
    advance(500);
    writer.keep(A, 'again', 'v1');
    advance(DELAY);
    await settle();
    writer.forget(A);
    advance(DELAY);
    await settle();
    await store.finish();
    expect(store.log).toEqual([
      'start save a.md again (v1)',
      'end save a.md again (v1)',
      'start discard a.md',
    ]);
  });

  it('goes on after a call the host refused', async () => {
    const { writer, store, advance } = setup();
    writer.keep(A, 'refused', 'v1');
    advance(DELAY);
    await settle();
    writer.keep(A, 'kept', 'v1');
    advance(DELAY);
    await store.finish(false);
    expect(store.log.at(-1)).toBe('start save a.md kept (v1)');
  });

  it('settles at once for a document without calls, and after the calls sent otherwise', async () => {
    const { writer, store, advance } = setup();
    await writer.settled(A);
    writer.keep(A, 'x', 'v1');
    advance(DELAY);
    let settled = false;
    const done = writer.settled(A).then(() => (settled = true));
    await settle();
    expect(settled).toBe(false);
    await store.finish();
    await done;
    expect(settled).toBe(true);
  });
});
