// The Markdown parser: CommonMark with the GitHub extensions, raw HTML kept
// (it is sanitised after parsing, never trusted here).

import markdownIt, { type Delimiter, type MarkdownIt, type StateInline } from 'markdown-it';
import footnote from 'markdown-it-footnote';
import taskLists from 'markdown-it-task-lists';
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

/**
 * GitHub links www. addresses, URLs with a scheme and e-mail addresses, but
 * not bare domain names (a file called setup.py is no web site), nor ftp or
 * scheme-relative URLs. A www. prefix of its own is much cheaper than
 * linkify-it's fuzzy search, which looks for a domain in every word.
 */
function gfmAutolinks(md: MarkdownIt): void {
  const linkify = md.linkify.set({ fuzzyLink: false }).add('ftp:', null).add('//', null);
  const tail = new RegExp(
    linkify.re.get_url_host_port().source + linkify.re.get_path().source,
    'iy',
  );
  linkify.add('www.', {
    validate(text, pos) {
      tail.lastIndex = pos;
      const m = tail.exec(text);
      return m ? m[0].length : 0;
    },
    normalize(match) {
      match.url = `http://${match.url}`;
    },
  });
}

export const SOURCE_LINE_ATTRIBUTE = 'data-source-line';

export function createMarkdownParser(): MarkdownIt {
  const md = markdownIt('commonmark', { html: true, linkify: true });
  // The commonmark preset leaves out the GitHub extensions; turn them on.
  md.enable(['table', 'strikethrough', 'linkify']);
  gfmAutolinks(md);
  md.use(gfmStrikethrough).use(taskLists).use(footnote).use(headingSourceLines);
  // Last: it marks what the rules before it wrote.
  md.use(markGenerated);
  return md;
}
