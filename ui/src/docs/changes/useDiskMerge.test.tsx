// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchDocument } from '../requests';
import type { MarkdownFile } from '../types';
import type { OpenDocument } from '../workspace/useOpenDocument';
import { useDiskMerge, type DiskMergeControls } from './useDiskMerge';

vi.mock('../requests', () => ({ fetchDocument: vi.fn() }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = '';
});

const disk = (content: string): MarkdownFile => ({
  path: 'a.md',
  name: 'a.md',
  content,
  size: content.length,
  lastModified: '2026-01-02T00:00:00.000Z',
});

const BASE = 'one\ntwo\nthree\nfour\n';

/** The hook over an editing document whose disk version changed to `theirs`. */
async function mergeWith(mine: string, theirs: string, base: string | null = BASE) {
  vi.mocked(fetchDocument).mockResolvedValue(disk(theirs));
  const doc = {
    changedOnDisk: true,
    editing: true,
    draft: mine,
    editBase: vi.fn(async () => base),
    acceptMerge: vi.fn(),
  } as unknown as OpenDocument;
  const onAccepted = vi.fn();
  const current: { controls?: DiskMergeControls } = {};
  function Probe() {
    current.controls = useDiskMerge('p', 'a.md', doc, onAccepted);
    return null;
  }
  const root = createRoot(document.body.appendChild(document.createElement('div')));
  await act(async () => root.render(<Probe />));
  // The merge runs in the page here (no worker in this environment), behind a dynamic import.
  // Renders between waits: the answer comes after a dynamic import.
  for (let wait = 0; current.controls!.merge.state === 'working' && wait < 500; wait++) {
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
  }
  return { controls: () => current.controls!, doc, onAccepted };
}

describe('useDiskMerge', () => {
  it('puts edits that do not overlap the disk’s changes into the editor at once', async () => {
    const m = await mergeWith('ONE\ntwo\nthree\nfour\n', 'one\ntwo\nthree\nFOUR\n');
    expect(m.controls().merge).toEqual({ state: 'merged', conflicts: 0 });
    expect(m.doc.acceptMerge).toHaveBeenCalledWith(
      'ONE\ntwo\nthree\nFOUR\n',
      disk('one\ntwo\nthree\nFOUR\n'),
    );
    expect(m.onAccepted).toHaveBeenCalledWith('one\ntwo\nthree\nFOUR\n');
  });

  it('waits for a choice where both changed the same lines, then merges as chosen', async () => {
    const m = await mergeWith('one\nmine\nthree\nfour\n', 'one\ntheirs\nthree\nfour\n');
    expect(m.controls().merge.state).toBe('conflicts');
    expect(m.doc.acceptMerge).not.toHaveBeenCalled();
    await act(async () => m.controls().choose(0, 'theirs'));
    await act(async () => m.controls().apply());
    expect(m.doc.acceptMerge).toHaveBeenCalledWith(
      'one\ntheirs\nthree\nfour\n',
      disk('one\ntheirs\nthree\nfour\n'),
    );
    expect(m.controls().merge).toEqual({ state: 'merged', conflicts: 1 });
  });

  it('leaves the choice to load or overwrite when the version the edits started from is unknown', async () => {
    const m = await mergeWith('mine\n', 'theirs\n', null);
    expect(m.controls().merge).toEqual({ state: 'unavailable' });
    expect(m.doc.acceptMerge).not.toHaveBeenCalled();
  });
});
