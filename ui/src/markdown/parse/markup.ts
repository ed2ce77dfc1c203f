// Writing HTML as text, for the parts of a document the renderer writes
// itself.

import type { Env, MarkdownIt } from 'markdown-it';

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

/**
 * A value taken from the environment of the rendering in progress, for the
 * renderer's methods that markdown-it does not hand it to (`renderToken`,
 * `renderAttrs`). The returned function reads it; outside a rendering it
 * answers `outside`.
 */
export function perRendering<T>(
  md: MarkdownIt,
  read: (env: Env | undefined) => T,
  outside: T,
): () => T {
  const { render } = md.renderer;
  let current = outside;
  md.renderer.render = function (tokens, options, env) {
    const outer = current;
    current = read(env as Env | undefined);
    try {
      return render.call(this, tokens, options, env);
    } finally {
      current = outer;
    }
  };
  return () => current;
}
