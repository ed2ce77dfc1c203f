// Bytes as `data:` URLs, for documents that must carry their files inside.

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
