// Which texts a live view renders later, off the page's critical path. Kept
// apart from the rendering itself, which loads as a chunk of its own: a view
// decides before that chunk is there.

// Documents from this size on are rendered off the page's critical path
// (a 64 KB one costs the page some 30 ms in one go).
export const LARGE_DOCUMENT_CHARS = 64 * 1024;

/**
 * Whether a live view renders `content` later, off the page's critical path:
 * a large document, or any in a view that asks for it (a preview while typing).
 */
export function rendersLater(content: string, deferred: boolean): boolean {
  return deferred || content.length >= LARGE_DOCUMENT_CHARS;
}
