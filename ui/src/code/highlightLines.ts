// Highlighted source cut into one balanced piece of markup per line, so that
// each line can be drawn (and virtualised) on its own.

/** Above this many characters nothing is highlighted. */
export const HIGHLIGHT_LIMIT = 1_048_576;
/** Above this many characters no language is guessed. */
export const DETECT_LIMIT = 102_400;

const LANGUAGE_ALIASES: Readonly<Record<string, string>> = {
  blade: 'php',
  vue: 'xml',
  svelte: 'xml',
  jsx: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  tsx: 'typescript',
  gradle: 'kotlin',
  kts: 'kotlin',
  env: 'ini',
  toml: 'ini',
  conf: 'ini',
  properties: 'ini',
  dockerfile: 'dockerfile',
};

/** What of highlight.js the line highlighter uses. */
export interface Highlighter {
  getLanguage(name: string): unknown;
  highlight(
    code: string,
    options: { language: string; ignoreIllegals: boolean },
  ): { value: string };
  highlightAuto(code: string): { value: string };
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** The lines of the content as escaped text: how a file shows without colours. */
export function plainLines(content: string): string[] {
  return escapeHtml(content).split('\n');
}

/** The highlighting key of a file name: its extension (or whole name), through the alias table. */
export function languageKey(fileName: string): string {
  const name = fileName.toLowerCase();
  const dot = name.lastIndexOf('.');
  const key = dot < 0 ? name : name.slice(dot + 1);
  return LANGUAGE_ALIASES[key] ?? key;
}

const TAG = /<\/?span\b[^>]*>/g;

/**
 * Cuts highlighted markup at line feeds so that every line is balanced: the
 * spans open at a line's end are closed there and opened again on the next.
 */
export function balanceLines(html: string): string[] {
  const lines: string[] = [];
  const open: string[] = [];
  for (const raw of html.split('\n')) {
    const line = open.join('') + raw;
    TAG.lastIndex = 0;
    for (let m = TAG.exec(raw); m; m = TAG.exec(raw)) {
      if (m[0].startsWith('</')) open.pop();
      else open.push(m[0]);
    }
    lines.push(line + '</span>'.repeat(open.length));
  }
  return lines;
}

/**
 * The file's lines as markup: highlighted when the language is known (or,
 * for small files, guessed), else plain escaped text; never throws.
 */
export function highlightCodeLines(
  content: string,
  fileName: string,
  hljs: Highlighter | null,
): string[] {
  if (!hljs || content.length > HIGHLIGHT_LIMIT) return plainLines(content);
  try {
    const language = languageKey(fileName);
    if (hljs.getLanguage(language)) {
      return balanceLines(hljs.highlight(content, { language, ignoreIllegals: true }).value);
    }
    if (content.length <= DETECT_LIMIT) return balanceLines(hljs.highlightAuto(content).value);
  } catch {
    // A grammar that fails on this text: shown plain, like an unknown language.
  }
  return plainLines(content);
}

/** Why a file is shown without colours, for the header; null when it is highlighted. */
export function plainReason(content: string): string | null {
  return content.length > HIGHLIGHT_LIMIT ? 'Too large to highlight' : null;
}
