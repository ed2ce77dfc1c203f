// Source rewrites applied before the Markdown parser sees a document. Each
// pass leaves code alone and never adds or removes a line break, so the
// parser's line numbers still point at the lines the author wrote.

import markdownIt from 'markdown-it';

/**
 * End (exclusive) of the protected region starting at `at`, or -1 when none
 * starts there. A triple backtick or tilde runs to the next occurrence of the
 * same three characters; a single backtick to the next backtick; either runs
 * to the end of the text when it is never closed.
 */
function protectedEnd(text: string, at: number): number {
  const ch = text[at];
  if (ch !== '`' && ch !== '~') return -1;
  const triple = ch + ch + ch;
  if (text.startsWith(triple, at)) {
    const close = text.indexOf(triple, at + 3);
    return close < 0 ? text.length : close + 3;
  }
  if (ch === '~') return -1;
  const close = text.indexOf('`', at + 1);
  return close < 0 ? text.length : close + 1;
}

/**
 * Runs `rewrite` at every place outside code where `trigger` matches (it is
 * only ever tried there). `rewrite` answers the replacement and the position
 * to continue from, or null to leave the text as it is.
 */
function rewriteOutsideCode(
  text: string,
  trigger: RegExp,
  rewrite: (text: string, at: number) => { out: string; next: number } | null,
): string {
  // Most documents hold no trigger at all; the others are searched from one
  // place of interest (a trigger, or a backtick or tilde that may open code)
  // to the next rather than character by character.
  if (!trigger.test(text)) return text;
  const stops = new RegExp(`[\`~]|${trigger.source}`, 'g');
  let out = '';
  let copied = 0;
  let i = 0;
  for (;;) {
    stops.lastIndex = i;
    const stop = stops.exec(text);
    if (!stop) break;
    i = stop.index;
    const end = protectedEnd(text, i);
    if (end >= 0) {
      i = end;
      continue;
    }
    const ch = text[i];
    if (ch !== '`' && ch !== '~') {
      const done = rewrite(text, i);
      if (done) {
        out += text.slice(copied, i) + done.out;
        i = copied = done.next;
        continue;
      }
    }
    i++;
  }
  return copied === 0 ? text : out + text.slice(copied);
}

const LINK_TARGET = /\]\(/;

// The parser's own readers of a link's destination and title, so that what it
// takes for a link is never rewritten.
const { parseLinkDestination, parseLinkTitle } = markdownIt().helpers;

const isLinkBlank = (ch: string | undefined) =>
  ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r';

/**
 * True when the text from `start` (just after "](") is already an inline
 * link's tail as CommonMark reads it: blanks, a destination, optionally
 * blanks and a title in double or single quotes or parentheses, blanks, ")".
 */
export function isValidLinkTail(text: string, start: number): boolean {
  const max = text.length;
  let pos = start;
  while (isLinkBlank(text[pos])) pos++;
  const destination = parseLinkDestination(text, pos, max);
  if (destination.ok) {
    const end = destination.pos;
    pos = end;
    while (isLinkBlank(text[pos])) pos++;
    if (pos > end && pos < max) {
      const title = parseLinkTitle(text, pos, max);
      if (title.ok) {
        pos = title.pos;
        while (isLinkBlank(text[pos])) pos++;
      }
    }
  }
  return text[pos] === ')';
}

// A destination that is followed by a title in double or single quotes: the
// title (with the blanks around it) stays outside the angle brackets.
const TRAILING_TITLE = /^(.*?)([ \t]+(?:"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')[ \t]*)$/s;

/**
 * Puts link destinations that contain blanks between angle brackets, so that
 * `[notes](my notes.md)` is a link. Links the parser reads as they are
 * (titles included) and destinations with parentheses are left to it.
 */
export function wrapSpacedLinkTargets(text: string): string {
  return rewriteOutsideCode(text, LINK_TARGET, (src, at) => {
    const start = at + 2;
    if (start >= src.length || src[start] === '<' || src[start] === ')') return null;
    let end = start;
    while (end < src.length && src[end] !== ')' && src[end] !== '\n' && src[end] !== '\r') end++;
    if (src[end] !== ')') return null;
    const inner = src.slice(start, end);
    if (inner.includes('(') || !/[ \t]/.test(inner)) return null;
    if (isValidLinkTail(src, start)) return null;
    const titled = TRAILING_TITLE.exec(inner);
    const destination = titled ? titled[1] : inner;
    const title = titled ? titled[2] : '';
    // Blanks around the destination are CommonMark's own; only blanks
    // inside it need the brackets, which must not swallow the outer ones.
    const core = destination.trim();
    if (!/[ \t]/.test(core)) return null;
    const lead = destination.slice(0, destination.indexOf(core));
    const trail = destination.slice(lead.length + core.length);
    return { out: `](${lead}<${core}>${trail}${title})`, next: end + 1 };
  });
}

const SHORTCODE = /\{\{/;
const SHORTCODE_VOID_TAGS = new Set(['br', 'hr', 'input', 'img', 'wbr']);

/**
 * Turns `{{name attributes}}` into the HTML tag it names, for the few tags a
 * document may need and Markdown cannot write; any other shortcode stays.
 */
export function expandTagShortcodes(text: string): string {
  return rewriteOutsideCode(text, SHORTCODE, (src, at) => {
    const close = src.indexOf('}}', at + 2);
    if (close < 0) return null;
    const inner = src.slice(at + 2, close);
    const m = /^(\s*)(\S+)([\s\S]*)$/.exec(inner);
    if (!m) return null;
    const name = m[2].toLowerCase();
    const rest = m[3].trim();
    const attributes = rest ? ` ${rest}` : '';
    // Blanks trimmed around the name and attributes may hold line breaks:
    // they move inside the tag, so the line count stays.
    const trimmed = m[1] + m[3].replace(rest, '');
    const breaks = trimmed.replace(/[^\r\n]/g, '');
    const open = `<${name}${attributes}${breaks}>`;
    if (SHORTCODE_VOID_TAGS.has(name)) return { out: open, next: close + 2 };
    if (name === 'textarea') return { out: `${open}</textarea>`, next: close + 2 };
    return null;
  });
}

export const CHECKBOX_STYLE = 'margin:0 4px 0 0;vertical-align:middle;accent-color:var(--accent)';
const BALLOT_BOX = /[\u2610\u2611\u2612]/;
const CHECKED_BOXES = new Set(['\u2611', '\u2612']);

/** Turns the ballot-box glyphs into checkboxes: ☐ unchecked, ☑ and ☒ checked. */
export function expandCheckboxGlyphs(text: string): string {
  return rewriteOutsideCode(text, BALLOT_BOX, (src, at) => {
    const checked = CHECKED_BOXES.has(src[at]) ? ' checked' : '';
    return { out: `<input type="checkbox"${checked} style="${CHECKBOX_STYLE}">`, next: at + 1 };
  });
}

/** The three rewrites, in their order. */
export function preprocessMarkdown(text: string): string {
  return expandCheckboxGlyphs(expandTagShortcodes(wrapSpacedLinkTargets(text)));
}
