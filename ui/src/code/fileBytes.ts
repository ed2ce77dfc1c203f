// What a file's bytes must be to be shown as text: not binary, not past the
// size the page can hold. Pure, so that the worker reading a file as it
// arrives judges it as the page does.

/** Past this size even the streamed read refuses: the page could not hold the rows. */
export const STREAM_LIMIT = 256 * 1024 * 1024;
// As the host judges: a NUL byte near the start marks a binary file.
export const BINARY_PROBE = 8000;

export const TOO_LARGE_MESSAGE = 'File is too large to preview';
export const BINARY_MESSAGE = 'Binary files cannot be previewed';

/** Why the first bytes of a file of `size` bytes cannot be shown, or null. */
export function refusalOf(head: Uint8Array, size: number): string | null {
  if (size > STREAM_LIMIT) return TOO_LARGE_MESSAGE;
  if (head.subarray(0, BINARY_PROBE).includes(0)) return BINARY_MESSAGE;
  return null;
}

/** The text of bytes read from a file; fails for a binary file or one too large. */
export function decodeFileBytes(bytes: ArrayBuffer): string {
  const refusal = refusalOf(
    new Uint8Array(bytes, 0, Math.min(bytes.byteLength, BINARY_PROBE)),
    bytes.byteLength,
  );
  if (refusal) throw new Error(refusal);
  return new TextDecoder('utf-8').decode(bytes);
}

/** The message for a project-asset answer that is not the file. */
export function statusMessage(status: number): string {
  return status === 404 ? 'File not found' : `HTTP ${status}`;
}
