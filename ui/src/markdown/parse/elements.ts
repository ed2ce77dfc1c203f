// The element renderers: how headings, links, images, code and tables of a
// document look and behave in the app. The Markdown renderer writes the
// elements it makes in their final form (see `elementRenderers`), so that a
// large document needs no second pass over its tree; the document's own raw
// HTML, known only after the HTML5 parse and the sanitiser, gets the same
// decisions applied to its elements in page/decorate.ts.
//
// Pure, with no DOM: it also runs in the parse worker. Behaviour is written
// as attributes (`RENDERER_ATTRIBUTES`) that the document view reads when it
// is clicked; the sanitiser removes them from raw HTML, so that a document
// cannot give its own elements that behaviour.

import type { Env, MarkdownIt, Renderer, RendererRule, Token } from 'markdown-it';
import {
  DIAGRAM_ATTRIBUTE,
  DIAGRAM_SOURCE_ATTRIBUTE,
  LiveDiagramBlock,
  StaticDiagramBlock,
  isDiagramKind,
  type BlockRendering,
  type DiagramKind,
} from '../../diagrams/blocks';
import { COPY_ATTRIBUTE, CodeBlock } from './CodeBlock';
import { extractHeadings } from './headings';
import { classifyLink, imageSource, type LinkContext } from './links';
import { markAloneImages, WRITTEN_MEDIA_ATTRIBUTE } from './images';
import { escapeHtml, openTag, perRendering } from './markup';
import { GENERATED_ATTRIBUTE, type GeneratedEnv } from './provenance';

/** How a document is rendered for its view; plain data, so that it can go to a worker. */
export interface ElementOptions {
  link: LinkContext;
  /** For the export: no behaviour, images marked for the exported page's own script. */
  staticMode: boolean;
  includeCodeCopyButton: boolean;
  /** Whether a lightbox can enlarge images; without one they carry the export's marks. */
  lightbox: boolean;
  /** Static mode: diagrams rendered in advance, taken in document order per kind. */
  renderings?: Partial<Record<DiagramKind, readonly (BlockRendering | undefined)[]>>;
}

export const SOURCE_LINE_ATTRIBUTE = 'data-source-line';
/** The target of a link the view handles itself (a document, a source file, a project file). */
export const LINK_ATTRIBUTE = 'data-md-href';
/** An image frame that opens the lightbox. */
export const ZOOM_ATTRIBUTE = 'data-md-zoom';
export const CODE_PATH_ATTRIBUTE = 'data-code-path';
export const HEADING_ID_ATTRIBUTE = 'data-heading-id';

/** Attributes only the renderer may write: they give elements their behaviour in the view. */
export const RENDERER_ATTRIBUTES: ReadonlySet<string> = new Set([
  LINK_ATTRIBUTE,
  ZOOM_ATTRIBUTE,
  COPY_ATTRIBUTE,
  CODE_PATH_ATTRIBUTE,
  HEADING_ID_ATTRIBUTE,
  'data-doc-heading',
  SOURCE_LINE_ATTRIBUTE,
  DIAGRAM_ATTRIBUTE,
  DIAGRAM_SOURCE_ATTRIBUTE,
  WRITTEN_MEDIA_ATTRIBUTE,
]);

type Attributes = [string, string][];

const FENCE_LANGUAGE = /^language-(\w+)/;

/** The lower-cased fence language of a class list, or null: its first class of the form language-…. */
export function fenceLanguageOf(classes: Iterable<string>): string | null {
  for (const cls of classes) {
    const m = FENCE_LANGUAGE.exec(cls);
    if (m) return m[1].toLowerCase();
  }
  return null;
}

/** Headings that get an id, whose outline shows them. */
export const ID_HEADINGS: ReadonlySet<string> = new Set(['h1', 'h2', 'h3', 'h4']);

/** The attributes of a heading whose id the outline gave. */
export function headingAttributes(id: string): Attributes {
  return [
    ['id', id],
    ['data-doc-heading', 'true'],
    [HEADING_ID_ATTRIBUTE, id],
  ];
}

/**
 * What a link becomes: its href (null: none) and the attributes to add. The
 * href shown is the one classified (and resolved), never the one written.
 */
export function linkAttributes(
  href: string | null,
  options: ElementOptions,
): { href: string | null; add: Attributes } {
  if (href === null) return { href: null, add: [] };
  const target = classifyLink(href, options.link);
  if (target.kind === 'none') return { href: null, add: [] };
  if (target.kind === 'external') {
    return {
      href: target.href,
      add: [
        ['target', '_blank'],
        ['rel', 'noopener noreferrer'],
      ],
    };
  }
  const handled =
    !options.staticMode &&
    (target.kind === 'document' || target.kind === 'code' || target.kind === 'file');
  return { href: target.href, add: handled ? [[LINK_ATTRIBUTE, href]] : [] };
}

/**
 * What an image becomes: the src it loads (null: none) and the frame around
 * it, which enlarges it (the view's lightbox, or the exported page's script)
 * unless `zoom` is false: an image inside a link follows the link.
 */
export function imageFrame(
  src: string,
  alt: string,
  options: ElementOptions,
  zoom = true,
): { src: string | null; frame: Attributes; hint: boolean } {
  const loaded = imageSource(src, options.link);
  if (!loaded) return { src: null, frame: [['class', 'md-image-frame']], hint: false };
  if (!zoom) return { src: loaded, frame: [['class', 'md-image-frame']], hint: false };
  const frame: Attributes = [
    ['class', 'md-zoomable md-image-frame'],
    ['title', 'Click to expand'],
  ];
  if (options.lightbox) frame.push([ZOOM_ATTRIBUTE, '']);
  else frame.push(['data-zoomable', 'true'], ['data-zoomable-alt', alt]);
  return { src: loaded, frame, hint: true };
}

/** What an image that cannot load shows in its place: its alt text. */
export const IMAGE_ALT_CLASS = 'md-image-alt';

/** The classes of an image drawn in the line, as its author wrote it. */
export const INLINE_IMAGE_CLASS = 'md-image md-image-inline';

/** The hint an enlargeable image shows on hover. */
export function zoomHint(attributes: Attributes = []): string {
  return `${openTag('span', [['class', 'md-zoomable-hint'], ['aria-hidden', 'true'], ...attributes])}⛶</span>`;
}

/**
 * The attributes of a code element without a language (inline code, or the
 * code of a block written without one). Those that name a source file become
 * links in the page once the host has resolved them (live/codeRefs.ts).
 */
export const INLINE_CODE_ATTRIBUTES: Attributes = [['class', 'md-inline-code']];

/** The attributes of inline code that links to `path`, a source file of the project. */
export function codeRefAttributes(path: string): Attributes {
  return [
    ['role', 'link'],
    ['tabindex', '0'],
    ['title', `Open ${path}`],
    [CODE_PATH_ATTRIBUTE, path],
  ];
}

/** Adds `add` to `attrs`, a class before the one already there. */
function merge(attrs: Attributes, add: Attributes): Attributes {
  const out = attrs.slice();
  for (const [name, value] of add) {
    const i = out.findIndex(([n]) => n === name);
    if (i < 0) out.push([name, value]);
    else if (name === 'class') out[i] = [name, `${value} ${out[i][1]}`];
    else out[i] = [name, value];
  }
  return out;
}

interface RenderEnv extends GeneratedEnv, Env {
  elements?: ElementOptions;
  /** Heading ids by source line, from the outline of the source. */
  headingIds?: ReadonlyMap<number, string>;
  /** Static mode: how many diagrams of each kind were written so far. */
  diagramsTaken?: Partial<Record<DiagramKind, number>>;
}

/** The markdown-it environment that renders a document for its view. */
export function elementEnv(source: string, options: ElementOptions): RenderEnv {
  return {
    elements: options,
    headingIds: new Map(extractHeadings(source).map((h) => [h.line, h.id])),
  };
}

const attributesOf = (token: Token): Attributes =>
  (token.attrs ?? []).map(([name, value]) => [name, String(value)]);

function markOf(env: RenderEnv): Attributes {
  return env.generatedMarker ? [[GENERATED_ATTRIBUTE, env.generatedMarker]] : [];
}

type ElementRule = (
  tokens: Token[],
  idx: number,
  env: RenderEnv,
  options: ElementOptions,
  /** The rule as it was, on the same token. */
  plain: () => string,
  self: Renderer,
) => string;

/** Replaces a rule of the renderer by `decorated` when the environment renders for a view. */
function whenRendering(md: MarkdownIt, name: string, decorated: ElementRule): void {
  const plain: RendererRule =
    md.renderer.rules[name] ??
    ((tokens, idx, opts, _env, self) => self.renderToken(tokens, idx, opts));
  md.renderer.rules[name] = (tokens, idx, opts, env, self) => {
    const rendering = env as RenderEnv | undefined;
    if (!rendering?.elements) return plain(tokens, idx, opts, env, self);
    const again = () => plain(tokens, idx, opts, env, self);
    return decorated(tokens, idx, rendering, rendering.elements, again, self);
  };
}

/**
 * The code element of a block, with the class markdown-it gives it; without
 * a language it is inline code (possibly a code reference) inside the block.
 */
function blockCode(text: string, languageClass: string | null, language: string | null): string {
  const written: Attributes = languageClass ? [['class', languageClass]] : [];
  const attrs = language ? written : merge(written, INLINE_CODE_ATTRIBUTES);
  return `${openTag('code', attrs)}${escapeHtml(text)}</code>`;
}

/**
 * Whether the newlines markdown-it writes after block tags are left out: in
 * the live view each would be a text node of its own, about a third of a
 * large document's nodes, all parsed, adopted and laid out to show nothing.
 * Serialised (static) output keeps them for whoever reads it.
 */
const compactBlocks = (options: ElementOptions): boolean => !options.staticMode;

/**
 * A diagram block: live, a frame the document view draws into; static, the
 * next rendering of its kind (one counter per kind, even past a failed one).
 */
function diagramBlock(kind: DiagramKind, text: string, env: RenderEnv, options: ElementOptions) {
  if (!options.staticMode) return LiveDiagramBlock(kind, text);
  const taken = (env.diagramsTaken ??= {});
  const index = taken[kind] ?? 0;
  taken[kind] = index + 1;
  return StaticDiagramBlock(kind, text, options.renderings?.[kind]?.[index]);
}

/** A fence's language as the renderer reads its info string, and the class it writes for it. */
export function fenceLanguage(
  info: string,
  md: MarkdownIt,
): { languageClass: string | null; language: string | null } {
  // markdown-it's own reading of the info string: its first word, unescaped.
  const langName = info ? md.utils.unescapeAll(info).trim().split(/\s+/)[0] : '';
  const languageClass = langName ? `${md.options.langPrefix}${langName}` : null;
  return { languageClass, language: languageClass ? fenceLanguageOf([languageClass]) : null };
}

function codeBlock(
  text: string,
  info: string,
  md: MarkdownIt,
  env: RenderEnv,
  options: ElementOptions,
): string {
  const { languageClass, language } = fenceLanguage(info, md);
  if (isDiagramKind(language)) {
    return `${diagramBlock(language, text, env, options)}${compactBlocks(options) ? '' : '\n'}`;
  }
  return `${CodeBlock(
    language,
    text,
    () => blockCode(text, languageClass, language),
    options.includeCodeCopyButton,
  )}${compactBlocks(options) ? '' : '\n'}`;
}

/**
 * Renders the parser's elements in their final form when the environment
 * carries `ElementOptions` (`elementEnv`); without them the HTML stays plain.
 * Before `markGenerated`: the code block rules are among those it marks as
 * text, and the others mark what they add themselves.
 */
export function elementRenderers(md: MarkdownIt): void {
  const renderer = md.renderer;
  const { renderToken } = renderer;
  const compact = perRendering(
    md,
    (env) => {
      const elements = (env as RenderEnv | undefined)?.elements;
      return elements ? compactBlocks(elements) : false;
    },
    false,
  );
  renderer.renderToken = function (tokens, idx, options) {
    const html = renderToken.call(this, tokens, idx, options);
    if (!compact() || !tokens[idx].block) return html;
    // A block tag's newlines come before and after it, never inside.
    const start = html.charCodeAt(0) === 10 ? 1 : 0;
    const end = html.charCodeAt(html.length - 1) === 10 ? html.length - 1 : html.length;
    return start === 0 && end === html.length ? html : html.slice(start, end);
  };
  whenRendering(md, 'heading_open', (tokens, idx, env, _options, plain) => {
    const token = tokens[idx];
    const id = env.headingIds?.get(Number(token.attrGet(SOURCE_LINE_ATTRIBUTE)));
    // Headings the outline does not know get their ids on the page (page/decorate.ts).
    if (id && ID_HEADINGS.has(token.tag)) {
      for (const [name, value] of headingAttributes(id)) token.attrSet(name, value);
    }
    return plain();
  });
  whenRendering(md, 'link_open', (tokens, idx, _env, options, plain) => {
    const token = tokens[idx];
    const written = token.attrGet('href');
    const { href, add } = linkAttributes(written === null ? null : String(written), options);
    const attrs = attributesOf(token).filter(([name]) => name !== 'href');
    if (href !== null) attrs.push(['href', href]);
    token.attrs = merge(attrs, add);
    return plain();
  });
  md.core.ruler.push('alone_images', (state) => markAloneImages(state.tokens));
  whenRendering(md, 'image', (tokens, idx, env, options, _plain, self) => {
    const token = tokens[idx];
    const alt = self.renderInlineAsText(token.children ?? [], md.options, env);
    const written = String(token.attrGet('src') ?? '');
    const attrs = attributesOf(token).filter(([name]) => name !== 'src' && name !== 'alt');
    // Badges, icons in a sentence: in the line, not enlargeable, so that a
    // click on a badge follows its link.
    const meta = token.meta as { alone?: boolean; linked?: boolean } | null;
    if (!meta?.alone) {
      const src = imageSource(written, options.link);
      if (!src)
        return (
          openTag('span', [['class', IMAGE_ALT_CLASS], ...markOf(env)]) +
          escapeHtml(alt) +
          '</span>'
        );
      attrs.push(['src', src], ['alt', alt]);
      token.attrs = merge(attrs, [['class', INLINE_IMAGE_CLASS]]);
      return self.renderToken(tokens, idx, md.options);
    }
    const { src, frame, hint } = imageFrame(written, alt, options, !meta.linked);
    if (src !== null) attrs.push(['src', src]);
    attrs.push(['alt', alt]);
    token.attrs = merge(attrs, [['class', 'md-image']]);
    const mark = markOf(env);
    return (
      openTag('span', [...frame, ...mark]) +
      self.renderToken(tokens, idx, md.options) +
      (hint ? zoomHint(mark) : '') +
      '</span>'
    );
  });
  whenRendering(md, 'code_inline', (tokens, idx, _env, _options, plain) => {
    const token = tokens[idx];
    token.attrs = merge(attributesOf(token), INLINE_CODE_ATTRIBUTES);
    return plain();
  });
  whenRendering(md, 'fence', (tokens, idx, env, options) =>
    codeBlock(tokens[idx].content, tokens[idx].info, md, env, options),
  );
  whenRendering(md, 'code_block', (tokens, idx, env, options) =>
    codeBlock(tokens[idx].content, '', md, env, options),
  );
  whenRendering(
    md,
    'table_open',
    (_tokens, _idx, env, _options, plain) =>
      openTag('div', [['class', 'md-table-wrap'], ...markOf(env)]) + plain(),
  );
  whenRendering(md, 'table_close', (_tokens, _idx, _env, _options, plain) =>
    plain().replace('</table>', '</table></div>'),
  );
}
