// Line endings and lines. Texts are compared with their line endings made
// one, so that a file saved again with other line endings does not show as
// every line changed; a text written back keeps the ending it had.

export type LineEnding = '\n' | '\r\n';

/** The text with every CRLF and lone CR made a LF. */
export function toLf(text: string): string {
  return text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text;
}

/** The line ending the text uses most; null when it has no line break. */
export function lineEndingOf(text: string): LineEnding | null {
  let breaks = 0;
  let crlf = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) {
    breaks++;
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf++;
  }
  if (breaks === 0) return null;
  return crlf * 2 > breaks ? '\r\n' : '\n';
}

/** A LF text written with `ending`. */
export function withLineEnding(lfText: string, ending: LineEnding): string {
  return ending === '\n' ? lfText : lfText.replace(/\n/g, '\r\n');
}

/** The lines of a LF text; a final line break ends the last line rather than starting one. */
export function splitLines(lfText: string): string[] {
  if (lfText === '') return [];
  const lines = lfText.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}
