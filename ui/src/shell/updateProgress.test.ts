import { describe, expect, it } from 'vitest';
import { formatBytes, nextShownProgress, updateCardView } from './updateProgress';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
    [1024 ** 3, '1024.0 MB'],
  ])('%d bytes read %j', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('updateCardView', () => {
  it.each([
    [
      { phase: 'downloading', version: '1.4.0', downloaded: 512 * 1024, total: 2 * 1024 * 1024 },
      {
        title: 'Downloading Scrivlet 1.4.0',
        detail: '512 KB of 2.0 MB · 25%',
        percent: 25,
        done: false,
      },
    ],
    [
      // Servers may send more than they announced; the bar stops full.
      { phase: 'downloading', version: '1.4.0', downloaded: 3000, total: 2000 },
      {
        title: 'Downloading Scrivlet 1.4.0',
        detail: '3 KB of 2 KB · 100%',
        percent: 100,
        done: false,
      },
    ],
    [
      { phase: 'downloading', version: '1.4.0', downloaded: 200, total: 0 },
      { title: 'Downloading Scrivlet 1.4.0', detail: '200 B', percent: null, done: false },
    ],
    [
      { phase: 'downloading', version: '1.4.0', downloaded: 2048, total: null },
      { title: 'Downloading Scrivlet 1.4.0', detail: '2 KB', percent: null, done: false },
    ],
    [
      { phase: 'installing', version: '1.4.0' },
      {
        title: 'Installing Scrivlet 1.4.0',
        detail: 'This can take a moment. Keep the app open.',
        percent: null,
        done: false,
      },
    ],
    [
      { phase: 'finished', version: '1.4.0', ok: true },
      {
        title: 'Scrivlet 1.4.0 is installed',
        detail: 'Restart the app to use it.',
        percent: 100,
        done: true,
      },
    ],
    [
      { phase: 'restarting', version: '1.4.0' },
      {
        title: 'Scrivlet 1.4.0 is installed',
        detail: 'Restart the app to use it.',
        percent: 100,
        done: true,
      },
    ],
  ])('%j', (progress, view) => {
    expect(updateCardView(progress)).toEqual(view);
  });

  it('rounds the percentage', () => {
    expect(updateCardView({ phase: 'downloading', downloaded: 2, total: 3 }).percent).toBe(67);
  });
});

describe('nextShownProgress', () => {
  it('hides the card only for a failed installation', () => {
    const failed = { phase: 'finished', version: '1.4.0', ok: false };
    const done = { phase: 'finished', version: '1.4.0', ok: true };
    const installing = { phase: 'installing', version: '1.4.0' };
    expect(nextShownProgress(failed)).toBeNull();
    expect(nextShownProgress(done)).toBe(done);
    expect(nextShownProgress(installing)).toBe(installing);
  });
});
