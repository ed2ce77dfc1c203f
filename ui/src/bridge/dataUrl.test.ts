// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { blobAsDataUrl } from './dataUrl';

describe('blobAsDataUrl', () => {
  it.each([
    ['no bytes', [], 'application/octet-stream', 'data:application/octet-stream;base64,'],
    ['one byte (two padding signs)', [0xff], 'image/png', 'data:image/png;base64,/w=='],
    ['bytes of every kind', [0, 1, 2, 0xfb, 0xff], 'image/gif', 'data:image/gif;base64,AAEC+/8='],
    // The type is written as the server gave it, not as the blob normalised it.
    [
      'a type with a parameter',
      [0x61],
      'text/plain; charset=UTF-8',
      'data:text/plain; charset=UTF-8;base64,YQ==',
    ],
  ])('%s', async (_case, bytes, type, expected) => {
    await expect(
      blobAsDataUrl(new Blob([new Uint8Array(bytes)], { type: 'x/y' }), type),
    ).resolves.toBe(expected);
  });

  it('encodes a large file whole', async () => {
    const bytes = new Uint8Array(200_000).map((_, i) => (i * 7) % 256);
    const url = await blobAsDataUrl(new Blob([bytes]), 'application/octet-stream');
    expect(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64').equals(Buffer.from(bytes))).toBe(
      true,
    );
  });
});
