import { describe, expect, it } from 'vitest';
import { chunkPaths, createDocumentContents, type FetchContents } from './documentContents';
import type { ContentsReply } from './types';

const entry = (path: string, size: number, lastModified = 't1') => ({ path, size, lastModified });

describe('chunkPaths', () => {
  const limits = { maxFiles: 3, maxBytes: 100 };
  it.each([
    ['nothing', [], []],
    ['one piece under both limits', [entry('a', 10), entry('b', 10)], [['a', 'b']]],
    [
      'cut at the file limit',
      [1, 2, 3, 4, 5, 6, 7].map((i) => entry(`f${i}`, 1)),
      [['f1', 'f2', 'f3'], ['f4', 'f5', 'f6'], ['f7']],
    ],
    [
      'cut before the byte limit is passed',
      [entry('a', 60), entry('b', 40), entry('c', 1)],
      [['a', 'b'], ['c']],
    ],
    [
      'a document over the limit goes alone',
      [entry('a', 5), entry('big', 500), entry('c', 5)],
      [['a'], ['big'], ['c']],
    ],
    ['a document over the limit first', [entry('big', 500), entry('c', 5)], [['big'], ['c']]],
    [
      'unknown or odd sizes count as nothing',
      [entry('a', NaN), entry('b', -5), entry('c', 0)],
      [['a', 'b', 'c']],
    ],
  ])('%s', (_, entries, chunks) => {
    expect(chunkPaths(entries, limits)).toEqual(chunks);
  });

  it('keeps every path exactly once, in order', () => {
    const many = Array.from({ length: 1000 }, (_, i) => entry(`d${i}.md`, (i * 37) % 300));
    const chunks = chunkPaths(many, limits);
    expect(chunks.flat()).toEqual(many.map((e) => e.path));
    for (const chunk of chunks) {
      const bytes = chunk.reduce((n, p) => n + many.find((e) => e.path === p)!.size, 0);
      expect(chunk.length === 1 || (chunk.length <= 3 && bytes <= 100)).toBe(true);
    }
  });
});

/** A host of documents `disk` that reads at most `perReply` files per request, counting requests. */
function fakeHost(disk: Record<string, string>, perReply = Infinity) {
  const calls: string[][] = [];
  const fetch: FetchContents = async (_projectId, paths) => {
    calls.push(paths);
    const reply: ContentsReply = { files: [], rest: [] };
    paths.forEach((path, i) => {
      if (i >= perReply) reply.rest.push(path);
      else if (path in disk)
        reply.files.push({
          path,
          name: path,
          content: disk[path],
          size: disk[path].length,
          lastModified: 't1',
        });
      else reply.files.push({ path, error: 'File not found', status: 404 });
    });
    return reply;
  };
  return { calls, fetch };
}

describe('createDocumentContents', () => {
  const disk = { 'a.md': 'alpha', 'docs/b.md': 'beta', 'docs/c.md': 'gamma', 'gone.md': 'x' };
  const listing = Object.entries(disk).map(([p, t]) => entry(p, t.length));
  const limits = { maxFiles: 2, maxBytes: 1000 };

  it('fetches nothing until asked', () => {
    const host = fakeHost(disk);
    createDocumentContents('p', listing, host.fetch, limits);
    expect(host.calls).toEqual([]);
  });

  it('loads every text in pieces and reports progress', async () => {
    const host = fakeHost(disk);
    const store = createDocumentContents('p', listing, host.fetch, limits);
    const progress: string[] = [];
    await store.loadAll({ onProgress: (n, total) => progress.push(`${n}/${total}`) });
    expect(host.calls).toEqual([
      ['a.md', 'docs/b.md'],
      ['docs/c.md', 'gone.md'],
    ]);
    expect(progress).toEqual(['2/4', '4/4']);
    expect(store.peek('docs/c.md')).toBe('gamma');
    await store.loadAll();
    expect(host.calls.length).toBe(2); // nothing missing, nothing asked
  });

  it('asks again for what the host left for later', async () => {
    const host = fakeHost(disk, 1);
    const store = createDocumentContents('p', listing, host.fetch, limits);
    await store.loadAll();
    expect(store.size).toBe(4);
    expect(host.calls).toEqual([
      ['a.md', 'docs/b.md'],
      ['docs/b.md'],
      ['docs/c.md', 'gone.md'],
      ['gone.md'],
    ]);
  });

  it('stops between pieces when aborted, keeping what came', async () => {
    const host = fakeHost(disk);
    const store = createDocumentContents('p', listing, host.fetch, limits);
    const abort = new AbortController();
    await store.loadAll({ signal: abort.signal, onProgress: () => abort.abort() });
    expect(host.calls.length).toBe(1);
    expect(store.size).toBe(2);
  });

  it('gets one text, once, however often it is asked for at the same time', async () => {
    const host = fakeHost(disk);
    const store = createDocumentContents('p', listing, host.fetch, limits);
    const [one, two] = await Promise.all([store.get('docs/b.md'), store.get('docs/b.md')]);
    expect([one, two]).toEqual(['beta', 'beta']);
    expect(host.calls).toEqual([['docs/b.md']]);
    expect(await store.get('not-listed.md')).toBeUndefined();
  });

  it('answers undefined for a document that cannot be read, and for a failed request', async () => {
    const host = fakeHost({});
    const store = createDocumentContents('p', listing, host.fetch, limits);
    expect(await store.get('a.md')).toBeUndefined();
    const failing = createDocumentContents(
      'p',
      listing,
      () => Promise.reject(new Error('down')),
      limits,
    );
    expect(await failing.get('a.md')).toBeUndefined();
  });

  it('drops texts of documents that changed or went with a new listing', async () => {
    const host = fakeHost(disk);
    const store = createDocumentContents('p', listing, host.fetch, limits);
    await store.loadAll();
    store.update([
      entry('a.md', 5),
      entry('docs/b.md', 4, 't2'),
      entry('docs/c.md', 6),
      entry('new.md', 1),
    ]);
    expect(['a.md', 'docs/b.md', 'docs/c.md', 'gone.md'].map((p) => store.peek(p))).toEqual([
      'alpha',
      undefined, // newer time
      undefined, // other size
      undefined, // no longer listed
    ]);
  });

  it('drops texts inside a changed folder, and an answer asked for before the change', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const host = fakeHost(disk);
    const slow: FetchContents = async (id, paths) => {
      await held;
      return host.fetch(id, paths);
    };
    const store = createDocumentContents('p', listing, slow, limits);
    const loading = store.get('docs/b.md');
    store.invalidate(['docs']);
    release();
    expect(await loading).toBeUndefined();
    expect(await store.get('docs/b.md')).toBe('beta');
    expect(await store.get('a.md')).toBe('alpha');
    store.invalidate(['docs', 'a.md']);
    expect([store.peek('a.md'), store.peek('docs/b.md')]).toEqual([undefined, undefined]);
    // A folder's prefix is a whole component: "doc" does not hold "docs/…".
    await store.get('docs/b.md');
    store.invalidate(['doc']);
    expect(store.peek('docs/b.md')).toBe('beta');
  });
});
