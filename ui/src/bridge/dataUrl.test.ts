// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { blobAsDataUrl, responseAsDataUrl } from './dataUrl';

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

describe('responseAsDataUrl', () => {
  const proto = Uint8Array.prototype as Uint8Array & { toBase64?: () => string };
  const own = Object.getOwnPropertyDescriptor(Uint8Array.prototype, 'toBase64');
  afterEach(() => {
    if (own) Object.defineProperty(Uint8Array.prototype, 'toBase64', own);
    else delete proto.toBase64;
  });
  const bytes = [0, 1, 2, 0xfb, 0xff];
  // The page's own Blob (the test's engine), as the page's fetch gives.
  const response = () =>
    ({
      arrayBuffer: async () => new Uint8Array(bytes).buffer,
      blob: async () => new Blob([new Uint8Array(bytes)]),
    }) as unknown as Response;

  it.each([
    ['through a Blob where typed arrays cannot encode themselves', false],
    ["with the engine's own encoder where they can", true],
  ])('%s', async (_case, native) => {
    let used = false;
    if (native) {
      Object.defineProperty(Uint8Array.prototype, 'toBase64', {
        configurable: true,
        value(this: Uint8Array) {
          used = true;
          return Buffer.from(this).toString('base64');
        },
      });
    } else {
      delete proto.toBase64;
    }
    await expect(responseAsDataUrl(response(), 'image/gif')).resolves.toBe(
      'data:image/gif;base64,AAEC+/8=',
    );
    expect(used).toBe(native);
  });
});
