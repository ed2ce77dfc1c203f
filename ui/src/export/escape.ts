// The exported file's escaping: its text comes from documents, which are
// written by any program, so nothing of it may become markup or script.

const TEXT: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Text for element content and the title. */
export const escapeText = (text: string): string => text.replace(/[&<>"]/g, (c) => TEXT[c]);

/** Text for an attribute value, in either kind of quotes. */
export const escapeAttribute = (text: string): string => escapeText(text).replace(/'/g, '&#39;');

/**
 * A value written into an inline script as JSON: "<" could close the script
 * element, and the line separators end a line in older engines' parsers.
 */
export const scriptJson = (value: unknown): string =>
  JSON.stringify(value).replace(
    /[<>&\u2028\u2029]/g,
    (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`,
  );
