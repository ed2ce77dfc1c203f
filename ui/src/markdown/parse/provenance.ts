// Which elements of a rendered document the Markdown parser wrote itself.
//
// The parser escapes every text it writes and its link targets pass the URL
// filter, so only a document's own raw HTML can carry anything hostile. The
// parser marks each element it writes with an attribute whose value is new
// for every rendering; after the HTML5 parse, every element without that mark
// came from raw HTML and goes through the sanitiser, with everything inside
// it. A document cannot forge the mark: it never sees the value.

import type { MarkdownIt, Renderer, Token } from 'markdown-it';
import { perRendering } from './markup';
import { filterAttribute } from './urlFilter';

export const GENERATED_ATTRIBUTE = 'data-md';

export interface GeneratedEnv {
  generatedMarker?: string;
}

/** The mark as the parser writes it after a tag's attributes. */
export const markAttribute = (marker: string): string => ` ${GENERATED_ATTRIBUTE}="${marker}"`;

/** A fresh mark for one rendering: 64 random bits. */
export function newGeneratedMarker(): string {
  const words = crypto.getRandomValues(new Uint32Array(2));
  return words[0].toString(36) + words[1].toString(36);
}

// Rules that write their tags as text rather than from token attributes.
const TEXT_RULES = [
  'fence',
  'code_block',
  'hardbreak',
  'footnote_ref',
  'footnote_block_open',
  'footnote_block_close',
  'footnote_open',
  'footnote_close',
  'footnote_anchor',
];
const OPENING_TAG = /<([a-zA-Z][a-zA-Z0-9-]*)/g;

// Targets written in Markdown pass the same URL filter as raw HTML.
function filterTargets(tokens: Token[]): void {
  for (const token of tokens) {
    if (token.children) filterTargets(token.children);
    if (token.type !== 'link_open' && token.type !== 'image') continue;
    const name = token.type === 'image' ? 'src' : 'href';
    const index = token.attrIndex(name);
    if (index >= 0 && token.attrs) {
      const value = filterAttribute(name, String(token.attrs[index][1]));
      if (value === null) token.attrs.splice(index, 1);
      else token.attrs[index][1] = value;
    }
  }
}

export function markGenerated(md: MarkdownIt): void {
  // Last of the core rules, so that links other plugins add are filtered too.
  md.core.ruler.push('filter_targets', (state) => filterTargets(state.tokens));
  // The mark goes after a tag's other attributes as markdown-it writes them:
  // one string for the whole rendering, rather than an attribute on each of
  // hundreds of thousands of tokens.
  const renderer = md.renderer;
  const { renderAttrs } = renderer;
  const markOf = perRendering(
    md,
    (env) => {
      const marker = (env as GeneratedEnv | undefined)?.generatedMarker;
      return marker ? markAttribute(marker) : '';
    },
    '',
  );
  // Inside a rule that writes its tags as text, which is marked as a whole.
  let inTextRule = false;
  renderer.renderAttrs = function (this: Renderer, token: Token) {
    const html = renderAttrs.call(this, token);
    const mark = markOf();
    return mark && !inTextRule && token.nesting !== -1 ? html + mark : html;
  };
  for (const name of TEXT_RULES) {
    const rule = renderer.rules[name];
    if (!rule) continue;
    renderer.rules[name] = (tokens, idx, options, env, self: Renderer) => {
      const outer = inTextRule;
      inTextRule = true;
      let html: string;
      try {
        html = rule(tokens, idx, options, env, self);
      } finally {
        inTextRule = outer;
      }
      // These rules escape the text they hold, so every "<" in their output
      // opens one of their own tags.
      const mark = markOf();
      return mark ? html.replace(OPENING_TAG, `<$1${mark}`) : html;
    };
  }
}
