// Syntax highlighting of fenced code with a language. The grammars are large,
// so this module loads on first use (see highlighter.ts); documents show
// their code plain until it has.

import hljs from 'highlight.js/lib/common';
import arduino from 'highlight.js/lib/languages/arduino';
import { JSON_CLASS, JsonHighlighter } from '../parse/CodeBlock';

hljs.registerLanguage('arduino', arduino);

const HIGHLIGHT_LANGUAGE = /^(?:language|lang)-(.+)$/;
const NO_HIGHLIGHT = new Set(['no-highlight', 'nohighlight']);

/** The language a code element asks to be highlighted in, or null. */
export function highlightLanguage(code: Element): string | null {
  for (const cls of code.classList) {
    if (NO_HIGHLIGHT.has(cls)) return null;
  }
  for (const cls of code.classList) {
    const m = HIGHLIGHT_LANGUAGE.exec(cls);
    if (m) return m[1];
  }
  return null;
}

/**
 * Colours one code element: a JSON block's keys, strings, numbers and
 * keywords, or any other code when highlight.js knows its language.
 */
export function highlightCode(code: Element): void {
  if (code.classList.contains(JSON_CLASS)) {
    code.innerHTML = JsonHighlighter(code.textContent ?? '');
    return;
  }
  const language = highlightLanguage(code);
  if (!language || !hljs.getLanguage(language)) return;
  try {
    const result = hljs.highlight(code.textContent ?? '', { language, ignoreIllegals: true });
    // highlight.js escapes the text it is given: its output is only its own spans.
    code.innerHTML = result.value;
    code.className = code.className ? `hljs ${code.className}` : 'hljs';
  } catch {
    // A grammar that fails leaves the block as plain text.
  }
}

/** Highlights every `pre > code` under `root` whose language highlight.js knows. */
export function highlightCodeBlocks(root: Element): void {
  for (const code of root.querySelectorAll('pre > code')) highlightCode(code);
}
