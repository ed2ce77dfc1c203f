// Fenced code blocks: label, code (or coloured JSON) and a copy button.
// Written as markup: the Markdown renderer writes them straight into the
// document's HTML (in the parse worker, where there is no DOM), and a long
// document holds hundreds of them. The copy button's icon comes from the
// stylesheet, and its click is handled by the document view.

import { escapeHtml } from './markup';
import { formatJsonText, isJsonBlock, tokenizeJson } from './json';

/** Marks the copy buttons the renderer made (see `RENDERER_ATTRIBUTES`). */
export const COPY_ATTRIBUTE = 'data-md-copy';

/** A button that copies the text of its block; the document view runs its clicks. */
export function CopyCodeButton(): string {
  return `<button type="button" class="md-copy-code" title="Copy code" ${COPY_ATTRIBUTE}="">Copy</button>`;
}

/** The class of a JSON block's code element. */
export const JSON_CLASS = 'md-json';

/**
 * JSON text with its keys, strings, numbers and keywords coloured: the
 * inside of its code element. Applied with the highlighting, after the
 * document is on screen: the spans would double the markup of a document
 * full of JSON blocks.
 */
export function JsonHighlighter(text: string): string {
  let markup = '';
  for (const token of tokenizeJson(text)) {
    const escaped = escapeHtml(token.text);
    markup +=
      token.kind === 'plain' ? escaped : `<span class="md-json-${token.kind}">${escaped}</span>`;
  }
  return markup;
}

/**
 * The frame of a fenced block: its label, its code (highlighted later) or
 * its JSON, pretty-printed and coloured, and the copy button. `code` is the
 * markup of the code element to hold when the block is not JSON.
 */
export function CodeBlock(
  language: string | null,
  text: string,
  code: () => string,
  includeCodeCopyButton = true,
): string {
  const json = isJsonBlock(language, text);
  const label = json ? 'json' : language;
  return (
    `<div class="${json ? 'md-code-block md-code-block--json' : 'md-code-block'}">` +
    (label ? `<div class="md-code-label">${escapeHtml(label)}</div>` : '') +
    '<pre class="md-code-pre">' +
    (json ? `<code class="${JSON_CLASS}">${escapeHtml(formatJsonText(text))}</code>` : code()) +
    '</pre>' +
    (includeCodeCopyButton ? CopyCodeButton() : '') +
    '</div>'
  );
}
