// The element renderers on the page: the document's raw HTML, known only
// after the HTML5 parse and the sanitiser, gets the decisions the Markdown
// renderer applied to its own elements (parse/elements.ts); headings the
// outline does not know get their ids. Behaviour lives in attributes, read
// by the document view's delegated event handlers when the reader acts
// (actions.ts), so that a large document costs one native tree, not one
// React element per node.

import { CodeBlock, JSON_CLASS } from '../parse/CodeBlock';
import {
  fenceLanguageOf,
  headingAttributes,
  ID_HEADINGS,
  imageFrame,
  INLINE_CODE_ATTRIBUTES,
  linkAttributes,
  HEADING_ID_ATTRIBUTE,
  IMAGE_ALT_CLASS,
  INLINE_IMAGE_CLASS,
  zoomHint,
  type ElementOptions,
} from '../parse/elements';
import { imageLayout, resolveSrcset } from '../parse/images';
import { imageSource } from '../parse/links';
import { applyColorScheme } from './colorScheme';
import { uniqueHeadingId, type HeadingCounters } from '../parse/headings';
import { GENERATED_ATTRIBUTE } from '../parse/provenance';

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';
const ELEMENT_NODE = 1;

export interface DecoratedDocument {
  /** The document's top-level nodes, in order. */
  nodes: Node[];
  /** Code elements of fenced blocks, for the highlighter. */
  code: Element[];
}

/** The lower-cased fence language of a code element, or null. */
function fenceLanguage(code: Element): string | null {
  return fenceLanguageOf(code.classList);
}

function visibleText(element: Element): string {
  return (element.textContent ?? '').replace(/\s+/g, ' ').trim();
}

function setAttributes(element: Element, attributes: readonly (readonly [string, string])[]) {
  for (const [name, value] of attributes) {
    const current = name === 'class' ? element.getAttribute('class') : null;
    element.setAttribute(name, current ? `${value} ${current}` : value);
  }
}

/** Elements parsed from markup written in the page's document. */
function fromMarkup(doc: Document, markup: string): Element {
  const template = doc.createElement('template');
  template.innerHTML = markup;
  return template.content.firstElementChild!;
}

function link(element: Element, options: ElementOptions): void {
  const { href, add } = linkAttributes(element.getAttribute('href'), options);
  if (href === null) {
    element.removeAttribute('href');
    return;
  }
  element.setAttribute('href', href);
  setAttributes(element, add);
}

// Elements that hold an image within a line of text rather than start a block.
const INLINE_WRAPPERS = new Set([
  'a', 'abbr', 'b', 'del', 'em', 'font', 'i', 'ins', 'kbd', 'mark', 'picture', 's', 'small',
  'span', 'strong', 'sub', 'sup', 'u',
]); // prettier-ignore
// Blocks in which an image alone is a figure; elsewhere (a cell, a list
// item, a heading) it stays in the line.
const FIGURE_BLOCKS = new Set(['p', 'div', 'center', 'figure']);

/** True when a node shows text or an image. */
function showsSomething(node: Node): boolean {
  if (/\S/.test(node.textContent ?? '')) return true;
  if (node.nodeType !== ELEMENT_NODE) return false;
  const element = node as Element;
  return element.localName === 'img' || element.getElementsByTagName('img').length > 0;
}

/**
 * True when the raw image is all its line shows: climbing out of links and
 * other inline wrappers, nothing else of its block (or, at the top of the
 * document, of the run of inline nodes around it) holds text or an image.
 */
function aloneInLine(img: Element, root: Element): boolean {
  let top: Element = img;
  for (
    let up = top.parentElement;
    up && up !== root && INLINE_WRAPPERS.has(up.localName);
    up = up.parentElement
  ) {
    top = up;
  }
  const block = top.parentElement;
  if (!block || (block !== root && !FIGURE_BLOCKS.has(block.localName))) return false;
  if (
    top !== img &&
    (/\S/.test(top.textContent ?? '') || top.getElementsByTagName('img').length > 1)
  ) {
    return false;
  }
  for (const step of ['previousSibling', 'nextSibling'] as const) {
    for (let n = top[step]; n; n = n[step]) {
      if (n.nodeType === ELEMENT_NODE) {
        const name = (n as Element).localName;
        if (name === 'br') continue;
        // A block ends the line.
        if (name !== 'img' && !INLINE_WRAPPERS.has(name)) break;
      }
      if (showsSomething(n)) return false;
    }
  }
  return true;
}

/** The element a figure frame goes around: the <picture> that holds the image, else the image. */
function framed(img: Element): Element {
  const parent = img.parentElement;
  return parent?.localName === 'picture' ? parent : img;
}

function resolveSources(element: Element, options: ElementOptions): void {
  const srcset = element.getAttribute('srcset');
  if (srcset !== null) {
    element.setAttribute(
      'srcset',
      resolveSrcset(srcset, (url) => imageSource(url, options.link)),
    );
  }
}

function image(element: Element, root: Element, options: ElementOptions): void {
  const doc = element.ownerDocument;
  const alt = element.getAttribute('alt') ?? '';
  resolveSources(element, options);
  if (element.parentElement?.localName === 'picture') {
    for (const source of element.parentElement.querySelectorAll(':scope > source')) {
      resolveSources(source, options);
    }
    applyColorScheme(element.parentElement);
  }
  const layout = imageLayout(aloneInLine(element, root), element.getAttributeNames());
  const written = element.getAttribute('src') ?? '';
  if (layout === 'inline') {
    const src = imageSource(written, options.link);
    if (src) element.setAttribute('src', src);
    else element.removeAttribute('src');
    if (!src && !element.hasAttribute('srcset')) {
      const text = doc.createElement('span');
      text.className = IMAGE_ALT_CLASS;
      text.textContent = alt;
      framed(element).replaceWith(text);
      return;
    }
    element.setAttribute('alt', alt);
    setAttributes(element, [['class', INLINE_IMAGE_CLASS]]);
    return;
  }
  const zoom = !element.closest('a');
  const { src, frame, hint } = imageFrame(written, alt, options, zoom);
  if (src) element.setAttribute('src', src);
  else element.removeAttribute('src');
  element.setAttribute('alt', alt);
  setAttributes(element, [['class', 'md-image']]);
  const wrap = doc.createElement('span');
  setAttributes(wrap, frame);
  const target = framed(element);
  target.replaceWith(wrap);
  wrap.append(target);
  if (hint) wrap.append(fromMarkup(doc, zoomHint()));
}

function inlineCode(element: Element): void {
  // A code element with a language (a fenced block) keeps its classes.
  if (fenceLanguage(element)) return;
  setAttributes(element, INLINE_CODE_ATTRIBUTES);
}

function codeBlock(pre: Element, options: ElementOptions): void {
  const code = pre.firstElementChild;
  if (!code || code.localName !== 'code' || code.nextElementSibling) return;
  const block = fromMarkup(
    pre.ownerDocument,
    CodeBlock(
      fenceLanguage(code),
      code.textContent ?? '',
      () => '<code></code>',
      options.includeCodeCopyButton,
    ),
  );
  pre.replaceWith(block);
  // The raw code element, with what the sanitiser left inside it, in place of the written one.
  block.querySelector(`.md-code-pre > code:not(.${JSON_CLASS})`)?.replaceWith(code);
}

function table(element: Element): void {
  const wrap = element.ownerDocument.createElement('div');
  wrap.className = 'md-table-wrap';
  element.replaceWith(wrap);
  wrap.append(element);
}

const DECORATED = 'a, img, code, pre, table';

/**
 * Decorates the raw HTML that the sanitiser kept (`raw`: the top of each raw
 * part): its links, images, code and tables, as the renderer writes its own.
 * The parser's elements inside raw HTML (they carry `mark`) are written so
 * already.
 */
function decorateRaw(
  raw: readonly Node[],
  root: Element,
  mark: string,
  options: ElementOptions,
): void {
  const found: Element[] = [];
  for (const node of raw) {
    if (node.nodeType !== ELEMENT_NODE) continue;
    const element = node as Element;
    if (element.matches(DECORATED)) found.push(element);
    // One at a time: a raw element left open can hold the rest of a long
    // document, too many to spread into one call.
    for (const inner of element.querySelectorAll(DECORATED)) found.push(inner);
  }
  const elements = found.filter(
    (e) => e.namespaceURI === HTML_NAMESPACE && e.getAttribute(GENERATED_ATTRIBUTE) !== mark,
  );
  const of = (name: string) => elements.filter((e) => e.localName === name);
  for (const e of of('a')) link(e, options);
  for (const e of of('img')) image(e, root, options);
  for (const e of of('code')) inlineCode(e);
  for (const e of of('pre')) codeBlock(e, options);
  for (const e of of('table')) table(e);
}

const HEADINGS_WITHOUT_ID = Array.from(
  ID_HEADINGS,
  (h) => `${h}:not([${HEADING_ID_ATTRIBUTE}])`,
).join();

/**
 * Ids for the headings the outline does not know (raw HTML, odd setext
 * underlines), from their text, counted apart from the outline's.
 */
function headingsWithoutId(body: Element): void {
  const counters: HeadingCounters = new Map();
  for (const heading of body.querySelectorAll(HEADINGS_WITHOUT_ID)) {
    if (heading.namespaceURI !== HTML_NAMESPACE) continue;
    setAttributes(heading, headingAttributes(uniqueHeadingId(visibleText(heading), counters)));
  }
}

/** Code elements of the blocks, in document order, for the highlighter (JSON included). */
function blockCode(body: Element): Element[] {
  return Array.from(body.querySelectorAll('.md-code-pre > code'));
}

/**
 * Decorates a sanitised document body in place (see `decorateRaw`), pausing
 * (yielding) between steps so that a caller can spread the work over tasks.
 */
export function* decorateSteps(
  body: HTMLElement,
  raw: readonly Node[],
  mark: string,
  options: ElementOptions,
): Generator<void, DecoratedDocument> {
  decorateRaw(raw, body, mark, options);
  headingsWithoutId(body);
  yield;
  return { nodes: Array.from(body.childNodes), code: blockCode(body) };
}
