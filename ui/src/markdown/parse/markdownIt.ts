// The Markdown parser: CommonMark with the GitHub extensions, raw HTML kept
// (it is sanitised after parsing, never trusted here).

import markdownIt, { type Delimiter, type MarkdownIt, type StateInline } from 'markdown-it';
import footnote from 'markdown-it-footnote';
import taskLists from 'markdown-it-task-lists';
import { elementRenderers, SOURCE_LINE_ATTRIBUTE } from './elements';
import { markGenerated } from './provenance';

const TILDE = 0x7e;
// markdown-it pairs delimiters by marker; a marker of its own for single
// tildes keeps `~a~~` from pairing one tilde with two.
const SINGLE_TILDE = 0x10000 + TILDE;

/**
 * Strikethrough as GitHub writes it: one or two tildes, the closing run as
 * long as the opening one; three or more tildes are text. markdown-it's own
 * rule knows only two.
 */
function tokenizeStrikethrough(state: StateInline, silent: boolean): boolean {
  if (silent || state.src.charCodeAt(state.pos) !== TILDE) return false;
  const scanned = state.scanDelims(state.pos, true);
  const run = '~'.repeat(scanned.length);
  const token = state.push('text', '', 0);
  token.content = run;
  if (scanned.length <= 2) {
    state.delimiters.push({
      marker: scanned.length === 1 ? SINGLE_TILDE : TILDE,
      length: 0,
      token: state.tokens.length - 1,
      end: -1,
      open: scanned.can_open,
      close: scanned.can_close,
    });
  }
  state.pos += scanned.length;
  return true;
}

function pairStrikethrough(state: StateInline, delimiters: Delimiter[]): void {
  for (const start of delimiters) {
    if ((start.marker !== TILDE && start.marker !== SINGLE_TILDE) || start.end === -1) continue;
    const markup = start.marker === TILDE ? '~~' : '~';
    const open = state.tokens[start.token];
    open.type = 's_open';
    open.tag = 's';
    open.nesting = 1;
    open.markup = markup;
    open.content = '';
    const close = state.tokens[delimiters[start.end].token];
    close.type = 's_close';
    close.tag = 's';
    close.nesting = -1;
    close.markup = markup;
    close.content = '';
  }
}

function postProcessStrikethrough(state: StateInline): void {
  pairStrikethrough(state, state.delimiters);
  for (const meta of state.tokens_meta) {
    if (meta?.delimiters) pairStrikethrough(state, meta.delimiters);
  }
}

function gfmStrikethrough(md: MarkdownIt): void {
  md.inline.ruler.at('strikethrough', tokenizeStrikethrough);
  md.inline.ruler2.at('strikethrough', postProcessStrikethrough);
}

/**
 * Heading tags carry the source line of their text, so that ids computed
 * from the source land on the right rendered heading.
 */
function headingSourceLines(md: MarkdownIt): void {
  md.core.ruler.push('heading_source_lines', (state) => {
    for (const token of state.tokens) {
      if (token.type === 'heading_open' && token.map) {
        token.attrSet(SOURCE_LINE_ATTRIBUTE, String(token.map[0] + 1));
      }
    }
  });
}

// The checkboxes markdown-it-task-lists writes, as raw HTML.
const TASK_CHECKBOXES: ReadonlyMap<string, boolean> = new Map([
  ['<input class="task-list-item-checkbox" disabled="" type="checkbox">', false],
  ['<input class="task-list-item-checkbox" checked="" disabled="" type="checkbox">', true],
]);

/**
 * The task-list plugin writes its checkboxes as raw HTML, which would send
 * each one through the sanitiser; as tokens of their own, the parser writes
 * (and marks) them like its other elements. The same tag written in a
 * document turns into the same element, so nothing is trusted that was not
 * already known to be safe.
 */
function taskCheckboxTokens(md: MarkdownIt): void {
  md.core.ruler.after('github-task-lists', 'task_checkbox_tokens', (state) => {
    for (const token of state.tokens) {
      // The plugin puts a checkbox first in its item's text.
      const child = token.type === 'inline' ? token.children?.[0] : undefined;
      const checked =
        child?.type === 'html_inline' ? TASK_CHECKBOXES.get(child.content) : undefined;
      if (!child || checked === undefined) continue;
      child.type = 'task_checkbox';
      child.tag = 'input';
      child.content = '';
      child.attrs = [['class', 'task-list-item-checkbox']];
      if (checked) child.attrs.push(['checked', '']);
      child.attrs.push(['disabled', ''], ['type', 'checkbox']);
    }
  });
}

// Upper bound of the characters `rememberedLength` keeps, about 2 MB.
const REMEMBERED_CHARS = 1 << 20;

/**
 * A linkify-it validator that answers from memory for a text it has seen.
 * linkify-it's host-and-path pattern backtracks a lot: JavaScriptCore takes
 * tens of microseconds a call, and markdown-it asks about each candidate up
 * to three times (testing the paragraph, testing its text token, matching
 * it) and again on every rendering. The pattern never takes in a blank or a
 * control character and treats one exactly like the end of the text, so the
 * answer depends only on the run of other characters after `pos`. Except
 * before a lone low surrogate: linkify-it's "any character" takes the two
 * together, whatever the first one is.
 */
function rememberedLength(pattern: RegExp, blank: RegExp): (text: string, pos: number) => number {
  const known = new Map<string, number>();
  let chars = 0;
  return (text, pos) => {
    blank.lastIndex = pos;
    const end = blank.exec(text)?.index ?? text.length;
    const run = text.slice(pos, end);
    const seen = known.get(run);
    if (seen !== undefined) return seen;
    pattern.lastIndex = pos;
    const length = pattern.exec(text)?.[0].length ?? 0;
    if (chars + run.length > REMEMBERED_CHARS) {
      known.clear();
      chars = 0;
    }
    known.set(run, length);
    chars += run.length;
    return length;
  };
}

/**
 * GitHub links www. addresses, URLs with a scheme and e-mail addresses, but
 * not bare domain names (a file called setup.py is no web site), nor ftp or
 * scheme-relative URLs. A www. prefix of its own is much cheaper than
 * linkify-it's fuzzy search, which looks for a domain in every word.
 */
function gfmAutolinks(md: MarkdownIt): void {
  const linkify = md.linkify.set({ fuzzyLink: false }).add('ftp:', null).add('//', null);
  const re = linkify.re;
  const blank = new RegExp(`(?:${re.src_ZCc})(?![\\uDC00-\\uDFFF])`, 'g');
  const web = rememberedLength(new RegExp(re.get_http_validator().source, 'iy'), blank);
  const www = rememberedLength(
    new RegExp(re.get_url_host_port().source + re.get_path().source, 'iy'),
    blank,
  );
  // The same pattern as linkify-it's own http: and https: rules, remembered.
  linkify.add('http:', { validate: web }).add('https:', { validate: web });
  linkify.add('www.', {
    validate: www,
    normalize(match) {
      match.url = `http://${match.url}`;
    },
  });
}

export function createMarkdownParser(): MarkdownIt {
  const md = markdownIt('commonmark', { html: true, linkify: true });
  // The commonmark preset leaves out the GitHub extensions; turn them on.
  md.enable(['table', 'strikethrough', 'linkify']);
  gfmAutolinks(md);
  md.use(gfmStrikethrough)
    .use(taskLists)
    .use(taskCheckboxTokens)
    .use(footnote)
    .use(headingSourceLines);
  md.use(elementRenderers);
  // Last: it filters and marks what the rules before it wrote.
  md.use(markGenerated);
  return md;
}
