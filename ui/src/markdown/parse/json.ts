// JSON in code blocks: recognised by language or by its first character,
// pretty-printed when it parses, and coloured token by token either way.

/** Whether a code block shows as JSON. */
export function isJsonBlock(language: string | null, text: string): boolean {
  return language === 'json' || /^[[{]/.test(text.trim());
}

/** The text a JSON block shows: re-indented by two spaces, or as written when it does not parse. */
export function formatJsonText(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text.trim()), null, 2);
  } catch {
    return text;
  }
}

export type JsonTokenKind = 'key' | 'string' | 'number' | 'keyword' | 'plain';

export interface JsonToken {
  kind: JsonTokenKind;
  text: string;
}

const JSON_TOKEN =
  /("(?:[^"\\]|\\.)*")(\s*:)?|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|\b(true|false|null)\b/g;

/** The coloured pieces of a JSON text; text that is no token stays plain. */
export function tokenizeJson(text: string): JsonToken[] {
  const tokens: JsonToken[] = [];
  let at = 0;
  const plain = (end: number) => {
    if (end > at) tokens.push({ kind: 'plain', text: text.slice(at, end) });
  };
  for (const m of text.matchAll(JSON_TOKEN)) {
    plain(m.index);
    if (m[1] !== undefined && m[2] !== undefined) {
      tokens.push({ kind: 'key', text: m[1] });
      tokens.push({ kind: 'plain', text: m[2] });
    } else if (m[1] !== undefined) {
      tokens.push({ kind: 'string', text: m[1] });
    } else if (m[3] !== undefined) {
      tokens.push({ kind: 'number', text: m[3] });
    } else {
      tokens.push({ kind: 'keyword', text: m[4] });
    }
    at = m.index + m[0].length;
  }
  plain(text.length);
  return tokens;
}
