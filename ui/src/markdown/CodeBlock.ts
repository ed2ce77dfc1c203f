// Fenced code blocks: label, code (or coloured JSON) and a copy button.
// Built as DOM rather than React elements: a long document holds hundreds of
// blocks, and they are decorated in place on the sanitised tree.

import { __iconData as copyIcon } from 'lucide-react/icons/copy';
import { formatJsonText, isJsonBlock, tokenizeJson } from './json';

const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';
const COPIED_FOR_MS = 1500;

/** What each copy button writes to the clipboard. */
const copyTexts = new WeakMap<Element, string>();

// Every kind of block is built once per document and cloned: a long
// document holds hundreds of blocks.
interface Templates {
  icon: SVGSVGElement;
  /** By JSON mode, label and copy button. */
  blocks: Map<string, HTMLElement>;
}

const templates = new WeakMap<Document, Templates>();

function copyIconElement(doc: Document): SVGSVGElement {
  const svg = doc.createElementNS(SVG_NAMESPACE, 'svg');
  const attributes: Record<string, string> = {
    width: '11',
    height: '11',
    viewBox: '0 0 24 24',
    fill: 'none',
    stroke: 'currentColor',
    'stroke-width': '2',
    'stroke-linecap': 'round',
    'stroke-linejoin': 'round',
    class: 'lucide lucide-copy',
    'aria-hidden': 'true',
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, value);
  for (const [tag, shape] of copyIcon.node) {
    const child = doc.createElementNS(SVG_NAMESPACE, tag);
    for (const [name, value] of Object.entries(shape)) {
      if (name !== 'key') child.setAttribute(name, String(value));
    }
    svg.append(child);
  }
  return svg;
}

function templatesOf(doc: Document): Templates {
  let t = templates.get(doc);
  if (!t) {
    t = { icon: copyIconElement(doc), blocks: new Map() };
    templates.set(doc, t);
  }
  return t;
}

function clone<T extends Node>(node: T): T {
  return node.cloneNode(true) as T;
}

function element(doc: Document, tag: string, className: string): HTMLElement {
  const e = doc.createElement(tag);
  e.className = className;
  return e;
}

/** A block frame: [label] pre [copy button], the label and pre empty. */
function blockTemplate(doc: Document, json: boolean, label: boolean, copy: boolean): HTMLElement {
  const t = templatesOf(doc);
  const key = `${+json}${+label}${+copy}`;
  let block = t.blocks.get(key);
  if (!block) {
    block = element(doc, 'div', json ? 'md-code-block md-code-block--json' : 'md-code-block');
    if (label) block.append(element(doc, 'div', 'md-code-label'));
    block.append(element(doc, 'pre', 'md-code-pre'));
    if (copy) block.append(CopyCodeButton('', doc));
    t.blocks.set(key, block);
  }
  return clone(block);
}

function showCopyLabel(button: Element): void {
  button.className = 'md-copy-code';
  button.replaceChildren(clone(templatesOf(button.ownerDocument).icon), ' Copy');
}

/** A button that copies `text`; the document view runs `copyCode` on its clicks. */
export function CopyCodeButton(text: string, doc: Document = document): HTMLButtonElement {
  const button = doc.createElement('button');
  button.type = 'button';
  button.title = 'Copy code';
  showCopyLabel(button);
  copyTexts.set(button, text);
  return button;
}

/** Copies the text of a copy button and shows "Copied!" for a moment. */
export async function copyCode(button: Element): Promise<void> {
  const text = copyTexts.get(button);
  if (text === undefined) return;
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // A refused write leaves the button as it was.
    return;
  }
  button.className = 'md-copy-code is-copied';
  button.replaceChildren('Copied!');
  window.setTimeout(() => showCopyLabel(button), COPIED_FOR_MS);
}

/** True for an element made by `CopyCodeButton`. */
export function isCopyCodeButton(element: Element): boolean {
  return copyTexts.has(element);
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
const escapeHtml = (text: string) => text.replace(/[&<>]/g, (c) => ESCAPES[c]);

/** JSON text with its keys, strings, numbers and keywords coloured. */
export function JsonHighlighter(text: string, doc: Document = document): HTMLElement {
  const code = doc.createElement('code');
  code.className = 'md-json';
  // One parse of escaped markup costs far less than a DOM call per token
  // in a document with hundreds of JSON blocks.
  let markup = '';
  for (const token of tokenizeJson(text)) {
    const escaped = escapeHtml(token.text);
    markup +=
      token.kind === 'plain' ? escaped : `<span class="md-json-${token.kind}">${escaped}</span>`;
  }
  code.innerHTML = markup;
  return code;
}

/**
 * The frame of a fenced block around its code element (highlighted later),
 * or around the block's JSON, pretty-printed and coloured.
 */
export function CodeBlock(
  code: Element,
  language: string | null,
  includeCodeCopyButton = true,
): HTMLElement {
  const doc = code.ownerDocument;
  const text = code.textContent ?? '';
  const json = isJsonBlock(language, text);
  const shown = json ? formatJsonText(text) : text;
  const label = json ? 'json' : language;
  const block = blockTemplate(doc, json, !!label, includeCodeCopyButton);
  let part = block.firstElementChild as HTMLElement;
  if (label) {
    part.textContent = label;
    part = part.nextElementSibling as HTMLElement;
  }
  part.append(json ? JsonHighlighter(shown, doc) : code);
  if (includeCodeCopyButton) copyTexts.set(part.nextElementSibling as Element, shown);
  return block;
}
