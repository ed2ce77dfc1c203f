// The element renderers: the sanitised tree decorated in place with the
// application's look and behaviour. Behaviour is recorded per element and run
// by the document view's delegated event handlers, so that a large document
// costs one native tree, not one React element per node.

import { CodeBlock } from './CodeBlock';
import { parseCodeRef, type CodeRefMap, type LineRange } from './codeRefs';
import { uniqueHeadingId, type HeadingCounters } from './headings';
import type { LightboxPayload } from './lightboxContext';
import { classifyLink, imageSource, type LinkContext, type LinkTarget } from './links';
import { SOURCE_LINE_ATTRIBUTE } from './markdownIt';
import { runSteps } from './steps';

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';
const FENCE_LANGUAGE = /^language-(\w+)/;

export interface DecorateOptions {
  link: LinkContext;
  staticMode: boolean;
  includeCodeCopyButton: boolean;
  codeRefs: CodeRefMap;
  /** Heading ids by source line, from the outline of the source. */
  headingIds: ReadonlyMap<number, string>;
  /** Whether a lightbox can enlarge images; without one they carry the export's marks. */
  lightbox: boolean;
}

/** What acting on an element of the document does. */
export type ElementAction =
  | { kind: 'link'; target: LinkTarget }
  | { kind: 'code-ref'; path: string; ranges: LineRange[] }
  | { kind: 'zoom'; payload: LightboxPayload };

export interface DecoratedDocument {
  /** The document's top-level nodes, in order. */
  nodes: Node[];
  /** Code elements of fenced blocks, for the highlighter. */
  code: Element[];
}

// One map for every document: nodes a newer rendering keeps in place (see
// placement.ts) keep their behaviour. Elements without behaviour (all of
// them in static mode) have no entry.
const actions = new WeakMap<Element, ElementAction>();

/** What acting on `element` does, if anything. */
export function actionOf(element: Element): ElementAction | undefined {
  return actions.get(element);
}

/** The lower-cased fence language of a code element, or null. */
export function fenceLanguage(code: Element): string | null {
  for (const cls of code.classList) {
    const m = FENCE_LANGUAGE.exec(cls);
    if (m) return m[1].toLowerCase();
  }
  return null;
}

function htmlElements(root: Element, selector: string): Element[] {
  return Array.from(root.querySelectorAll(selector)).filter(
    (e) => e.namespaceURI === HTML_NAMESPACE,
  );
}

function visibleText(element: Element): string {
  return (element.textContent ?? '').replace(/\s+/g, ' ').trim();
}

function addClass(element: Element, name: string): void {
  const current = element.getAttribute('class');
  element.setAttribute('class', current ? `${name} ${current}` : name);
}

function headings(body: Element, options: DecorateOptions): void {
  // Ids for headings the outline does not know (raw HTML, odd setext underlines).
  const counters: HeadingCounters = new Map();
  for (const heading of htmlElements(body, 'h1, h2, h3, h4')) {
    const line = Number(heading.getAttribute(SOURCE_LINE_ATTRIBUTE));
    const id = options.headingIds.get(line) ?? uniqueHeadingId(visibleText(heading), counters);
    heading.id = id;
    heading.setAttribute('data-doc-heading', 'true');
    heading.setAttribute('data-heading-id', id);
  }
}

function links(body: Element, options: DecorateOptions) {
  for (const link of htmlElements(body, 'a')) {
    const href = link.getAttribute('href');
    const target: LinkTarget = href === null ? { kind: 'none' } : classifyLink(href, options.link);
    // The href shown is the one classified (and resolved), never the raw one.
    if (target.kind === 'none') {
      link.removeAttribute('href');
      continue;
    }
    link.setAttribute('href', target.href);
    if (target.kind === 'external') {
      link.setAttribute('target', '_blank');
      link.setAttribute('rel', 'noopener noreferrer');
    } else if (
      !options.staticMode &&
      (target.kind === 'document' || target.kind === 'code' || target.kind === 'file')
    ) {
      actions.set(link, { kind: 'link', target });
    }
  }
}

function images(body: Element, options: DecorateOptions) {
  const doc = body.ownerDocument;
  for (const image of htmlElements(body, 'img')) {
    const src = imageSource(image.getAttribute('src') ?? '', options.link);
    const alt = image.getAttribute('alt') ?? '';
    if (src) image.setAttribute('src', src);
    else image.removeAttribute('src');
    image.setAttribute('alt', alt);
    addClass(image, 'md-image');
    const frame = doc.createElement('span');
    image.replaceWith(frame);
    frame.append(image);
    if (!src) {
      frame.className = 'md-image-frame';
      continue;
    }
    frame.className = 'md-zoomable md-image-frame';
    frame.title = 'Click to expand';
    const hint = doc.createElement('span');
    hint.className = 'md-zoomable-hint';
    hint.setAttribute('aria-hidden', 'true');
    hint.textContent = '⛶';
    frame.append(hint);
    if (options.lightbox) {
      actions.set(frame, { kind: 'zoom', payload: { kind: 'image', src, alt } });
    } else {
      frame.setAttribute('data-zoomable', 'true');
      frame.setAttribute('data-zoomable-alt', alt);
    }
  }
}

function inlineCode(body: Element, options: DecorateOptions) {
  const refs = !options.staticMode && options.link.canOpenCode && options.codeRefs.size > 0;
  for (const code of htmlElements(body, 'code')) {
    // A code element with a language (a fenced block) keeps its classes.
    if (fenceLanguage(code)) continue;
    if (refs) {
      const ref = parseCodeRef(code.textContent ?? '');
      const path = ref && options.codeRefs.get(ref.path);
      if (ref && path) {
        addClass(code, 'md-code-ref');
        code.setAttribute('role', 'link');
        code.setAttribute('tabindex', '0');
        code.setAttribute('title', `Open ${path}`);
        code.setAttribute('data-code-path', path);
        actions.set(code, { kind: 'code-ref', path, ranges: ref.ranges });
        continue;
      }
    }
    addClass(code, 'md-inline-code');
  }
}

// Blocks per step of a deferred decoration: a few milliseconds each.
const CODE_BLOCK_BATCH = 100;

function* codeBlocks(body: Element, options: DecorateOptions, highlight: Element[]) {
  let count = 0;
  for (const pre of htmlElements(body, 'pre')) {
    const code = pre.firstElementChild;
    if (!code || code.localName !== 'code' || code.nextElementSibling) continue;
    // Diagram languages (mermaid, drawio, flow) show their source as code
    // until their renderers exist.
    const block = CodeBlock(code, fenceLanguage(code), options.includeCodeCopyButton);
    pre.replaceWith(block);
    if (block.contains(code)) highlight.push(code);
    if (++count % CODE_BLOCK_BATCH === 0) yield;
  }
}

function tables(body: Element): void {
  for (const table of htmlElements(body, 'table')) {
    const wrap = body.ownerDocument.createElement('div');
    wrap.className = 'md-table-wrap';
    table.replaceWith(wrap);
    wrap.append(table);
  }
}

/**
 * Decorates a sanitised document body in place, pausing (yielding) between
 * steps so that a caller can spread the work over tasks.
 */
export function* decorateSteps(
  body: HTMLElement,
  options: DecorateOptions,
): Generator<void, DecoratedDocument> {
  const code: Element[] = [];
  headings(body, options);
  links(body, options);
  yield;
  images(body, options);
  inlineCode(body, options);
  yield;
  yield* codeBlocks(body, options, code);
  yield;
  tables(body);
  return { nodes: Array.from(body.childNodes), code };
}

/** `decorateSteps` in one go. */
export function decorateDocument(body: HTMLElement, options: DecorateOptions): DecoratedDocument {
  return runSteps(decorateSteps(body, options));
}
