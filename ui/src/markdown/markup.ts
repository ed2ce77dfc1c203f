// Writing HTML as text, for the parts of a document the renderer writes
// itself.

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Text made safe for element content and quoted attribute values. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"]/g, (c) => ESCAPES[c]);
}

/** An opening tag with its attributes, values escaped. */
export function openTag(name: string, attributes: readonly (readonly [string, string])[]): string {
  let tag = `<${name}`;
  for (const [key, value] of attributes) tag += ` ${key}="${escapeHtml(value)}"`;
  return `${tag}>`;
}
