// Bytes as `data:` URLs, for documents that must carry their files inside.

/** What newer engines give typed arrays: Base64 made natively. */
type WithBase64 = Uint8Array & { toBase64?: () => string };

/**
 * The bytes of `blob` as a `data:` URL of `type`. The engine encodes them
 * (FileReader), which is many times faster than building the Base64 text in
 * script; the URL is written with `type` exactly as given.
 */
export function blobAsDataUrl(blob: Blob, type: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(`data:${type};base64,${url.slice(url.indexOf(',') + 1)}`);
    };
    reader.onerror = () => reject(reader.error ?? new Error('The file could not be read.'));
    reader.readAsDataURL(blob);
  });
}

/**
 * The body of `response` as a `data:` URL of `type`. Where the engine can
 * encode typed arrays itself, the bytes are encoded where they arrived;
 * else through a Blob and FileReader, which costs the engine another pass
 * over them.
 */
export async function responseAsDataUrl(response: Response, type: string): Promise<string> {
  if (typeof (Uint8Array.prototype as WithBase64).toBase64 === 'function') {
    const bytes: WithBase64 = new Uint8Array(await response.arrayBuffer());
    return `data:${type};base64,${bytes.toBase64!()}`;
  }
  return blobAsDataUrl(await response.blob(), type);
}
