// The last word on every URL a rendered document carries: a URL either has
// no scheme (it names something in the project or on the page) or one of a
// few schemes that cannot run code. Everything else becomes "".

const ALLOWED_SCHEMES = new Set(['http', 'https', 'irc', 'ircs', 'mailto', 'xmpp']);

// The URL parser ignores these, so `java\tscript:` is `javascript:` to it.
const IGNORED_BY_URL_PARSER = /[\t\n\r]/g;

/** The text without the control characters and blanks the URL parser trims from both ends. */
function trimControls(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && text.charCodeAt(start) <= 0x20) start++;
  while (end > start && text.charCodeAt(end - 1) <= 0x20) end--;
  return text.slice(start, end);
}

/** True for a URL the page may keep: no scheme, or an allowed one in any letter case. */
export function isAllowedUrl(url: string): boolean {
  const text = trimControls(url.replace(IGNORED_BY_URL_PARSER, ''));
  const end = text.search(/[:/?#]/);
  if (end < 0 || text[end] !== ':') return true;
  return ALLOWED_SCHEMES.has(text.slice(0, end).toLowerCase());
}

/**
 * Attributes whose value is one URL. Beyond the usual ones (href, src, cite,
 * action, formaction, data, icon, itemid, manifest, ping, poster), the
 * presentational `background` still loads an image, and SVG spells href
 * `xlink:href`.
 */
const URL_ATTRIBUTES = new Set([
  'href',
  'src',
  'cite',
  'action',
  'formaction',
  'data',
  'icon',
  'itemid',
  'manifest',
  'ping',
  'poster',
  'background',
  'xlink:href',
]);

// Attributes that make their element a link.
const LINK_ATTRIBUTES = new Set(['href', 'xlink:href']);

// Attributes holding a list of image candidates: "url 1x, url 2w".
const URL_LIST_ATTRIBUTES = new Set(['srcset', 'imagesrcset']);

function isAllowedSrcset(value: string): boolean {
  return value
    .split(',')
    .map((candidate) => candidate.trim().split(/\s+/)[0] ?? '')
    .every(isAllowedUrl);
}

// CSS functions that load what their argument names.
const CSS_URL_FUNCTION = /(?:url|image|image-set|src|cross-fade)\s*\(/i;
// The start of each url() argument and of each string: enough to see a scheme.
const CSS_URL_ARGUMENT = /url\(\s*['"]?([^'")\s]*)|"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/gi;
// Constructs that ran script in older engines; nothing a document needs.
const CSS_SCRIPT = /expression\s*\(|^\s*(?:behavior|-moz-binding)\s*:/i;

/** Resolves CSS escapes (`\6a`, `\:`) and drops comments, as the CSS parser would. */
function cssPlain(text: string): string {
  return text
    .replace(/\/\*[\s\S]*?(?:\*\/|$)/g, '')
    .replace(/\\([0-9a-fA-F]{1,6})[ \t\n\r\f]?|\\([^\n\r\f0-9a-fA-F])/g, (_, hex, ch) =>
      hex ? String.fromCodePoint(Math.min(parseInt(hex, 16), 0x10ffff) || 0xfffd) : ch,
    );
}

/** Splits a declaration list at the semicolons that are outside strings and parentheses. */
export function cssDeclarations(text: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === '\\') i++;
    else if (quote) {
      if (ch === quote) quote = '';
    } else if (ch === '"' || ch === "'") quote = ch;
    else if (ch === '(') depth++;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    else if (ch === ';' && depth === 0) {
      out.push(text.slice(start, i));
      start = i + 1;
    }
  }
  out.push(text.slice(start));
  return out;
}

function isAllowedDeclaration(declaration: string): boolean {
  const value = cssPlain(declaration);
  if (CSS_SCRIPT.test(value)) return false;
  if (!CSS_URL_FUNCTION.test(value)) return true;
  for (const m of value.matchAll(CSS_URL_ARGUMENT)) {
    if (!isAllowedUrl(m[1] ?? m[2] ?? m[3] ?? '')) return false;
  }
  return true;
}

/**
 * An inline style without the declarations that would load a URL the filter
 * refuses or run script; the other declarations stay as written.
 */
export function filterStyle(style: string): string {
  const declarations = cssDeclarations(style);
  const kept = declarations.filter(isAllowedDeclaration);
  return kept.length === declarations.length ? style : kept.join(';');
}

/**
 * The value an attribute keeps under the URL rule, or null when the
 * attribute must go: a URL (or any URL of a srcset) the rule refuses, and an
 * empty link target. An empty attribute would not do, since an empty href
 * points at the app's own page and following it reloads the app. Inline
 * styles lose their refused declarations; other values stay as they are.
 */
export function filterAttribute(name: string, value: string): string | null {
  const lower = name.toLowerCase();
  if (URL_ATTRIBUTES.has(lower)) {
    if (LINK_ATTRIBUTES.has(lower) && !value.trim()) return null;
    return isAllowedUrl(value) ? value : null;
  }
  if (URL_LIST_ATTRIBUTES.has(lower)) return isAllowedSrcset(value) ? value : null;
  if (lower === 'style') return filterStyle(value);
  return value;
}
