// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';
import { fetchDocument, saveDocumentText } from '../requests';
import type { MarkdownFile } from '../types';
import { useOpenDocument, type OpenDocument } from './useOpenDocument';

vi.mock('../requests', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../requests')>()),
  fetchDocument: vi.fn(),
  saveDocumentText: vi.fn(),
}));
vi.mock('../drafts/store', () => ({
  draftWriter: {
    keep: vi.fn(),
    forget: vi.fn(),
    flush: vi.fn(async () => {}),
    flushAll: vi.fn(),
    discard: vi.fn(async () => {}),
  },
  readKeptDraft: vi.fn(async () => null),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = '';
});

const file = (content: string): MarkdownFile => ({
  path: 'a.md',
  name: 'a.md',
  content,
  size: content.length,
  lastModified: '2026-01-01T00:00:00.000Z',
});

// Stable like the workspace's own setters, or every render would load again.
const options = { fullScreen: { setReading: () => {}, setEditor: () => {} }, onSaved: () => {} };

async function openDocument() {
  vi.mocked(fetchDocument).mockResolvedValue(file('disk'));
  const current: { doc?: OpenDocument } = {};
  function Probe() {
    current.doc = useOpenDocument('p', 'a.md', options);
    return null;
  }
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<Probe />));
  await act(async () => {});
  return () => current.doc!;
}

it('keeps what was typed while a save ran, with the saved text as the disk version', async () => {
  const doc = await openDocument();
  expect(doc().content).toBe('disk');
  await act(async () => doc().startEditing());
  await act(async () => doc().changeDraft('first edit'));

  let answer!: (f: MarkdownFile) => void;
  vi.mocked(saveDocumentText).mockReturnValue(new Promise((resolve) => (answer = resolve)));
  let saving!: Promise<void>;
  await act(async () => {
    saving = doc().save();
  });
  expect(saveDocumentText).toHaveBeenLastCalledWith('p', 'a.md', 'first edit', { create: false });
  await act(async () => doc().changeDraft('first edit, and more'));
  await act(async () => {
    answer(file('first edit'));
    await saving;
  });

  expect(doc().content).toBe('first edit');
  expect(doc().draft).toBe('first edit, and more');
  expect(doc().editing).toBe(true);
  expect(doc().hasUnsavedChanges).toBe(true);
});

it('returns to reading the saved text when nothing was typed during the save', async () => {
  const doc = await openDocument();
  await act(async () => doc().startEditing());
  await act(async () => doc().changeDraft('edited'));
  vi.mocked(saveDocumentText).mockResolvedValue(file('edited'));
  await act(async () => doc().save());

  expect(doc().content).toBe('edited');
  expect(doc().draft).toBe('edited');
  expect(doc().editing).toBe(false);
  expect(doc().hasUnsavedChanges).toBe(false);
});
