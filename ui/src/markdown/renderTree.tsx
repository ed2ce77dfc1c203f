// The element renderers: React elements built from the sanitised tree, each
// element given the application's look and behaviour.

import { createElement, type ReactNode } from 'react';
import { CodeBlock } from './CodeBlock';
import { CodeRefLink } from './CodeRefLink';
import { parseCodeRef, type CodeRefMap } from './codeRefs';
import { elementProps } from './domProps';
import { uniqueHeadingId, type HeadingCounters } from './headings';
import { classifyLink, imageSource, type LinkContext, type LinkTarget } from './links';
import { MarkdownImage } from './MarkdownImage';
import { MarkdownLink } from './MarkdownLink';
import { SOURCE_LINE_ATTRIBUTE } from './markdownIt';

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';
const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

const VOID_ELEMENTS = new Set([
  'area', 'br', 'col', 'hr', 'img', 'input', 'source', 'track', 'wbr',
]); // prettier-ignore
// Elements where whitespace between children is no content (React would
// warn about text inside a table row).
const NO_TEXT_CHILDREN = new Set(['table', 'thead', 'tbody', 'tfoot', 'tr', 'colgroup', 'select']);
const ID_HEADINGS = new Set(['h1', 'h2', 'h3', 'h4']);
// Elements with a renderer of their own (or form fields whose initial state
// React must own). A subtree without any of them is inserted as the
// sanitised DOM itself: building and committing one React element per node
// of a large document costs far more than a native copy.
const RENDERED = 'a, img, pre, code, h1, h2, h3, h4, table, select, textarea';
const FENCE_LANGUAGE = /^language-(\w+)/;

export interface BuildOptions {
  link: LinkContext;
  staticMode: boolean;
  includeCodeCopyButton: boolean;
  codeRefs: CodeRefMap;
  /** Heading ids by source line, from the outline of the source. */
  headingIds: ReadonlyMap<number, string>;
}

interface Build extends BuildOptions {
  /** Ids for headings the outline does not know (raw HTML, odd setext underlines). */
  counters: HeadingCounters;
  /** Elements that hold (or are) an element with a renderer. */
  rendered: Set<Element>;
}

function renderedElements(body: Element): Set<Element> {
  const rendered = new Set<Element>();
  for (const element of body.querySelectorAll(RENDERED)) {
    for (
      let e: Element | null = element;
      e && e !== body && !rendered.has(e);
      e = e.parentElement
    ) {
      rendered.add(e);
    }
  }
  return rendered;
}

/**
 * An element whose subtree needs no renderer: React owns the element, and
 * its children are copied from the sanitised tree when it is attached. The
 * copy replaces whatever the node held, so a node React reuses for another
 * document never keeps old children.
 */
function copied(element: Element, key: number, extra?: Record<string, unknown>): ReactNode {
  const fill = (target: Element | null) => {
    if (!target) return;
    target.replaceChildren(...Array.from(element.childNodes, (n) => document.importNode(n, true)));
  };
  // Keys of their own, so that React never turns a copied node into one
  // whose children it renders itself, or the other way round.
  return createElement(element.localName, {
    ...elementProps(element),
    ...extra,
    key: `c${key}`,
    ref: fill,
  });
}

/** The lower-cased fence language of a code element, or null. */
export function fenceLanguage(code: Element): string | null {
  for (const cls of code.classList) {
    const m = FENCE_LANGUAGE.exec(cls);
    if (m) return m[1].toLowerCase();
  }
  return null;
}

function visibleText(element: Element): string {
  return (element.textContent ?? '').replace(/\s+/g, ' ').trim();
}

function renderChildren(element: Element, build: Build): ReactNode[] {
  const out: ReactNode[] = [];
  const skipBlank =
    element.namespaceURI === HTML_NAMESPACE && NO_TEXT_CHILDREN.has(element.localName);
  let key = 0;
  for (let node = element.firstChild; node; node = node.nextSibling) {
    if (node.nodeType === TEXT_NODE) {
      const text = (node as Text).data;
      if (!skipBlank || text.trim()) out.push(text);
    } else if (node.nodeType === ELEMENT_NODE) {
      const child = node as Element;
      out.push(build.rendered.has(child) ? renderElement(child, build, key) : copied(child, key));
      key++;
    }
  }
  return out;
}

function plain(element: Element, build: Build, key: number, extra?: Record<string, unknown>) {
  const tag = element.localName;
  if (VOID_ELEMENTS.has(tag) || tag === 'textarea') {
    return createElement(tag, { ...elementProps(element), ...extra, key });
  }
  if (tag !== 'select' && !Array.from(element.children).some((c) => build.rendered.has(c))) {
    return copied(element, key, extra);
  }
  return createElement(
    tag,
    { ...elementProps(element), ...extra, key },
    renderChildren(element, build),
  );
}

function heading(element: Element, build: Build, key: number): ReactNode {
  const line = Number(element.getAttribute(SOURCE_LINE_ATTRIBUTE));
  const id = build.headingIds.get(line) ?? uniqueHeadingId(visibleText(element), build.counters);
  return plain(element, build, key, { id, 'data-doc-heading': 'true', 'data-heading-id': id });
}

function link(element: Element, build: Build, key: number): ReactNode {
  const target: LinkTarget = element.hasAttribute('href')
    ? classifyLink(element.getAttribute('href') ?? '', build.link)
    : { kind: 'none' };
  return (
    <MarkdownLink key={key} target={target} props={elementProps(element)}>
      {renderChildren(element, build)}
    </MarkdownLink>
  );
}

function image(element: Element, build: Build, key: number): ReactNode {
  const src = imageSource(element.getAttribute('src') ?? '', build.link);
  return (
    <MarkdownImage
      key={key}
      src={src}
      alt={element.getAttribute('alt') ?? ''}
      props={elementProps(element)}
    />
  );
}

function codeBlock(element: Element, build: Build, key: number): ReactNode {
  const code = element.firstElementChild;
  const onlyCode =
    code && code.localName === 'code' && !code.nextElementSibling && !code.previousElementSibling;
  if (!onlyCode) return plain(element, build, key);
  // Diagram languages (mermaid, drawio, flow) show their source as code
  // until their renderers exist.
  return (
    <CodeBlock
      key={key}
      code={renderElement(code, build, 0)}
      text={code.textContent ?? ''}
      language={fenceLanguage(code)}
      includeCodeCopyButton={build.includeCodeCopyButton}
    />
  );
}

function code(element: Element, build: Build, key: number): ReactNode {
  if (fenceLanguage(element)) return plain(element, build, key);
  const props = elementProps(element);
  if (!build.staticMode && build.link.canOpenCode && build.codeRefs.size > 0) {
    const ref = parseCodeRef(element.textContent ?? '');
    const path = ref && build.codeRefs.get(ref.path);
    if (ref && path) {
      return (
        <CodeRefLink key={key} path={path} ranges={ref.ranges} props={props}>
          {renderChildren(element, build)}
        </CodeRefLink>
      );
    }
  }
  const className = props.className ? `md-inline-code ${props.className}` : 'md-inline-code';
  return createElement('code', { ...props, className, key }, renderChildren(element, build));
}

function table(element: Element, build: Build, key: number): ReactNode {
  return (
    <div key={key} className="md-table-wrap">
      {plain(element, build, 0)}
    </div>
  );
}

function renderElement(element: Element, build: Build, key: number): ReactNode {
  // SVG and MathML keep their own names (an SVG <a> is no Markdown link).
  if (element.namespaceURI !== HTML_NAMESPACE) return plain(element, build, key);
  const tag = element.localName;
  if (ID_HEADINGS.has(tag)) return heading(element, build, key);
  switch (tag) {
    case 'a':
      return link(element, build, key);
    case 'img':
      return image(element, build, key);
    case 'pre':
      return codeBlock(element, build, key);
    case 'code':
      return code(element, build, key);
    case 'table':
      return table(element, build, key);
    default:
      return plain(element, build, key);
  }
}

/** The React elements of a sanitised document body. */
export function buildDocument(body: Element, options: BuildOptions): ReactNode[] {
  return renderChildren(body, {
    ...options,
    counters: new Map(),
    rendered: renderedElements(body),
  });
}
