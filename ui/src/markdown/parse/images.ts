// How an image of a document is laid out, and where the candidates of its
// srcset and the sources of a <picture> load from. Documents are written for
// GitHub: a logo alone in its paragraph is a centred figure, but badges in a
// row, an icon inside a sentence and an image whose author sized or aligned
// it are drawn inline, as written.

import type { Token } from 'markdown-it';

/** "block": the centred, enlargeable figure; "inline": in the line, as written. */
export type ImageLayout = 'block' | 'inline';

/** Attributes with which an author lays an image out themselves. */
const WRITTEN_LAYOUT = ['align', 'width', 'height'];

/**
 * The layout of an image: a figure when it stands alone in its paragraph
 * and its author left its size and alignment to us, else inline.
 */
export function imageLayout(alone: boolean, attributeNames: Iterable<string>): ImageLayout {
  if (!alone) return 'inline';
  for (const name of attributeNames) {
    if (WRITTEN_LAYOUT.includes(name.toLowerCase())) return 'inline';
  }
  return 'block';
}

const BLANK = /^\s*$/;
const RAW_IMAGE = /^<img[\s/>]/i;

/**
 * True when the image at `idx` of a paragraph's inline tokens is all that
 * paragraph shows: links, emphasis and raw tags around it and blanks or line
 * breaks are allowed; other text, code or another image (Markdown or raw) is
 * not.
 */
export function aloneInInline(children: readonly Token[], idx: number): boolean {
  for (let i = 0; i < children.length; i++) {
    if (i === idx) continue;
    const t = children[i];
    switch (t.type) {
      case 'image':
        return false;
      case 'text':
        if (!BLANK.test(t.content)) return false;
        break;
      case 'html_inline':
        if (RAW_IMAGE.test(t.content)) return false;
        break;
      case 'softbreak':
      case 'hardbreak':
        break;
      default:
        // Opening and closing tokens (links, emphasis) wrap; anything with
        // content of its own (code, footnote references) is other content.
        if (t.nesting === 0) return false;
    }
  }
  return true;
}

/**
 * Marks the images that stand alone in a paragraph of their own (not a
 * tight list's, a heading's or a table cell's) with `meta.alone`, and
 * `meta.linked` when a link holds them.
 */
export function markAloneImages(tokens: readonly Token[]): void {
  for (let i = 1; i < tokens.length; i++) {
    const inline = tokens[i];
    const open = tokens[i - 1];
    if (inline.type !== 'inline' || open.type !== 'paragraph_open' || open.hidden) continue;
    const children = inline.children ?? [];
    const images = children.filter((t) => t.type === 'image');
    if (images.length !== 1) continue;
    const idx = children.indexOf(images[0]);
    if (!aloneInInline(children, idx)) continue;
    const linked = children.slice(0, idx).some((t) => t.type === 'link_open');
    images[0].meta = { ...images[0].meta, alone: true, linked };
  }
}

/** A srcset with each candidate's URL replaced by `resolve`'s answer (descriptors kept). */
export function resolveSrcset(value: string, resolve: (url: string) => string): string {
  return value
    .split(',')
    .map((candidate) => candidate.trim())
    .filter((candidate) => candidate !== '')
    .map((candidate) => {
      const [url, ...descriptors] = candidate.split(/\s+/);
      return [resolve(url), ...descriptors].join(' ');
    })
    .join(', ');
}

/** Where a <picture> source keeps the media query its author wrote. */
export const WRITTEN_MEDIA_ATTRIBUTE = 'data-md-media';

const COLOR_SCHEME_FEATURE = /\(\s*prefers-color-scheme\s*:\s*(dark|light)\s*\)/gi;

/**
 * A media query in which every `(prefers-color-scheme: …)` is decided by the
 * app's own colour scheme rather than the system's, or null when it asks
 * nothing about it. A met feature becomes `(color)`, an unmet one
 * `(monochrome)`: on a colour screen always and never true, and each keeps
 * any other condition of the query working.
 */
export function mediaForScheme(media: string, scheme: 'dark' | 'light'): string | null {
  if (!COLOR_SCHEME_FEATURE.test(media)) return null;
  COLOR_SCHEME_FEATURE.lastIndex = 0;
  return media.replace(COLOR_SCHEME_FEATURE, (_, wanted: string) =>
    wanted.toLowerCase() === scheme ? '(color)' : '(monochrome)',
  );
}
