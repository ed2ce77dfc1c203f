// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { markDocumentRead, readLastRead, type LastRead } from './lastRead';
import { useReadTracking, type ReadTracking, type ReadTrackingOptions } from './useReadTracking';

vi.mock('./lastRead', () => ({
  markDocumentRead: vi.fn(async () => ({})),
  readLastRead: vi.fn(),
}));
vi.mock('../../bridge', () => ({
  isDesktopApp: () => true,
  // A stand-in hash: the text itself, marked.
  contentHash: async (text: string) => `#${text}`,
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const lastRead = (content: string | null, hashOf = content): LastRead => ({
  path: 'a.md',
  content,
  hash: `#${hashOf}`,
  readAt: '2026-01-01T00:00:00Z',
});

beforeEach(() => {
  vi.mocked(markDocumentRead).mockClear();
  vi.mocked(readLastRead).mockReset();
});
afterEach(() => {
  document.body.innerHTML = '';
});

type Props = Omit<ReadTrackingOptions, 'onRecorded'>;

async function track(initial: Props) {
  const current: { tracking?: ReadTracking } = {};
  const onRecorded = vi.fn();
  function Probe(props: Props) {
    current.tracking = useReadTracking({ ...props, onRecorded });
    return null;
  }
  const root = createRoot(document.body.appendChild(document.createElement('div')));
  const render = async (props: Props) => {
    await act(async () => root.render(<Probe {...props} />));
    await act(async () => {});
  };
  await render(initial);
  const recorded = () => vi.mocked(markDocumentRead).mock.calls.map((c) => `${c[1]}: ${c[2]}`);
  return { tracking: () => current.tracking!, render, recorded, onRecorded };
}

const shown: Props = { projectId: 'p', path: 'a.md', content: 'now', ready: true, editing: false };

describe('useReadTracking', () => {
  it.each([
    ['never read', null],
    ['read in this same version', lastRead('now')],
    ['read in this version, its text no longer kept', lastRead(null, 'now')],
  ])('records a document %s as read on showing it, with no bar', async (_name, last) => {
    vi.mocked(readLastRead).mockResolvedValue(last);
    const t = await track(shown);
    expect(t.tracking().changed).toBeNull();
    expect(t.recorded()).toEqual(['a.md: now']);
    expect(t.onRecorded).toHaveBeenCalled();
  });

  it.each([
    ['kept', lastRead('before'), 'before'],
    ['no longer kept', lastRead(null, 'before'), null],
  ])(
    'shows the bar for a document changed since it was read (earlier text %s) and records it only when marked read',
    async (_name, last, before) => {
      vi.mocked(readLastRead).mockResolvedValue(last);
      const t = await track(shown);
      expect(t.tracking().changed).toEqual({ before, after: 'now', live: false });
      expect(t.recorded()).toEqual([]);
      await act(async () => t.tracking().markAsRead());
      expect(t.tracking().changed).toBeNull();
      expect(t.recorded()).toEqual(['a.md: now']);
    },
  );

  it('records the text shown when the document is left with the bar up', async () => {
    vi.mocked(readLastRead).mockResolvedValueOnce(lastRead('before')).mockResolvedValue(null);
    const t = await track(shown);
    expect(t.tracking().changed).not.toBeNull();
    await t.render({ ...shown, path: 'b.md', content: 'other' });
    expect(t.recorded()).toEqual(['a.md: now', 'b.md: other']);
    expect(t.tracking().changed).toBeNull();
  });

  it('shows a rewrite while reading against the text that was on screen', async () => {
    vi.mocked(readLastRead).mockResolvedValue(null);
    const t = await track(shown);
    await t.render({ ...shown, content: 'rewritten' });
    expect(t.tracking().changed).toEqual({ before: 'now', after: 'rewritten', live: true });
    expect(t.recorded()).toEqual(['a.md: now']);
    await act(async () => t.tracking().markAsRead());
    expect(t.recorded()).toEqual(['a.md: now', 'a.md: rewritten']);
  });

  it('takes a saved text as read without a bar, and editing as reading the text on screen', async () => {
    vi.mocked(readLastRead).mockResolvedValue(lastRead('before'));
    const t = await track(shown);
    await t.render({ ...shown, editing: true });
    expect(t.tracking().changed).toBeNull();
    expect(t.recorded()).toEqual(['a.md: now']);
    await act(async () => t.tracking().accept('saved'));
    await t.render({ ...shown, content: 'saved' });
    expect(t.tracking().changed).toBeNull();
    expect(t.recorded()).toEqual(['a.md: now', 'a.md: saved']);
  });

  it('waits for the document to be ready', async () => {
    vi.mocked(readLastRead).mockResolvedValue(null);
    const t = await track({ ...shown, ready: false, content: '' });
    expect(readLastRead).not.toHaveBeenCalled();
    expect(t.recorded()).toEqual([]);
    await t.render(shown);
    expect(t.recorded()).toEqual(['a.md: now']);
  });
});
