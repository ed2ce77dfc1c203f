// The allow-list for raw HTML in documents. Documents come from any program
// that writes into a project folder, so their HTML is treated as hostile.

import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';
import { RENDERER_ATTRIBUTES } from '../parse/elements';
import { GENERATED_ATTRIBUTE } from '../parse/provenance';
import { runSteps } from './steps';
import { filterAttribute } from '../parse/urlFilter';

/**
 * Elements that run code, embed or load other documents, or change the page
 * itself. Everything else DOMPurify allows (formatting, structure, tables,
 * media, SVG, MathML, the inputs the shortcodes make) stays.
 */
export const FORBIDDEN_TAGS = [
  'script',
  'style',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'base',
  'meta',
  'link',
  'form',
];

const CONFIG: Config & { RETURN_DOM: true } = {
  FORBID_TAGS: FORBIDDEN_TAGS,
  // Event-handler attributes never pass DOMPurify; srcdoc would smuggle a
  // whole document in should an element that reads it ever be allowed.
  // autofocus: a document must not pull the keyboard away from the app.
  FORBID_ATTR: ['srcdoc', 'autofocus'],
  // DOMPurify's own URL rule, with the schemes of the URL filter: the two
  // agree, so irc and xmpp links survive and tel, ftp and the like do not.
  ALLOWED_URI_REGEXP: /^(?:(?:https?|ircs?|mailto|xmpp):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  RETURN_DOM: true,
};

const SHOW_COMMENT = 0x80;

let purifier: DOMPurify | null = null;
// The mark of the rendering being sanitised.
let marker = '';

// An instance of our own: other libraries on the page (diagram renderers)
// configure and hook the shared DOMPurify instance for their own needs.
function getPurifier(): DOMPurify {
  if (!purifier) {
    purifier = createDOMPurify(window);
    if (!purifier.isSupported) {
      // Without a DOM, DOMPurify hands its input back unchanged.
      throw new Error('HTML sanitising needs a DOM');
    }
    // Set once: a configuration passed with every call is parsed again each time.
    purifier.setConfig(CONFIG);
    // The URL filter rides on the sanitiser's own walk over every attribute:
    // a second walk costs as much again.
    purifier.addHook('uponSanitizeAttribute', (node, data) => {
      if (marker && isGenerated(node as Element, marker)) {
        data.forceKeepAttr = true;
        return;
      }
      const value = rawAttributeValue(data.attrName, data.attrValue);
      if (value === null) data.keepAttr = false;
      else data.attrValue = value;
    });
  }
  return purifier;
}

// The parser's own elements inside raw HTML (Markdown between the lines of an
// unclosed <div>): the renderer wrote, escaped and filtered their attributes,
// and their links point into the project.
const isGenerated = (element: Element, mark: string) =>
  element.getAttribute(GENERATED_ATTRIBUTE) === mark;

/** What a raw attribute keeps under our own rules, on top of DOMPurify's; null when it goes. */
function rawAttributeValue(name: string, value: string): string | null {
  return RENDERER_ATTRIBUTES.has(name) ? null : filterAttribute(name, value);
}

const HTML_NAMESPACE = 'http://www.w3.org/1999/xhtml';
const MARKUP_IN_VALUE = /[<>]/;

/**
 * Plain HTML elements that DOMPurify allows as they are, whatever their
 * place: no URL of their own beyond the attributes checked one by one, no
 * text read as markup, no foreign content, nothing void but br and hr.
 */
const PLAIN_TAGS: ReadonlySet<string> = new Set([
  'a', 'abbr', 'b', 'blockquote', 'br', 'center', 'code', 'dd', 'del', 'details', 'div', 'dl',
  'dt', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'i', 'ins', 'kbd', 'li', 'mark', 'ol',
  'p', 'pre', 's', 'samp', 'small', 'span', 'strong', 'sub', 'summary', 'sup', 'table', 'tbody',
  'td', 'tfoot', 'th', 'thead', 'tr', 'u', 'ul', 'var',
]); // prettier-ignore

/**
 * Whether DOMPurify would hand the raw element back exactly as it is, so that
 * its pass can be skipped: only plain elements (`PLAIN_TAGS`) in the HTML
 * namespace, no comment, no text that looks like markup, and attributes that
 * our rules leave as written and DOMPurify's own attribute check accepts
 * untrimmed. Anything else goes through DOMPurify. Most raw HTML in project
 * documents (details, kbd, aligned paragraphs, badge links) is like this,
 * and DOMPurify's walk over it was the largest part of rendering a long
 * document after the HTML5 parse.
 */
export function isPlainlySafe(root: Element, mark: string): boolean {
  if (root.textContent?.includes('<')) return false;
  if (root.ownerDocument.createTreeWalker(root, SHOW_COMMENT).nextNode()) return false;
  const check = (element: Element): boolean => {
    const tag = element.localName;
    if (element.namespaceURI !== HTML_NAMESPACE || !PLAIN_TAGS.has(tag)) return false;
    if ((tag === 'br' || tag === 'hr') && element.hasChildNodes()) return false;
    if (!element.hasAttributes()) return true;
    const generated = isGenerated(element, mark);
    for (const name of element.getAttributeNames()) {
      const value = element.getAttribute(name) ?? '';
      // DOMPurify drops a value that could close a markup context even where
      // the hook keeps the attribute (the parser's own elements).
      if (MARKUP_IN_VALUE.test(value)) return false;
      if (generated) continue;
      if (value !== value.trim() || rawAttributeValue(name, value) !== value) return false;
      if (!getPurifier().isValidAttribute(tag, name, value)) return false;
    }
    return true;
  };
  if (!check(root)) return false;
  for (const element of root.getElementsByTagName('*')) if (!check(element)) return false;
  return true;
}

// Raw elements per sanitiser pass: measured at 25-45 ms for 800 of them while
// the editor preview renders, so passes of 300 keep each task short.
const SANITISER_BATCH = 300;
// How many raw elements the check for plain ones (`isPlainlySafe`) goes
// through in the time DOMPurify takes for one.
const PLAIN_CHECKS_PER_PASS = 8;

/** DOMPurify's copy of `container`, the parser's elements marked with `mark` kept as they are. */
function purify(container: Element, mark: string): Element | null {
  marker = mark;
  try {
    // The same configuration as set: DOMPurify takes the set one without parsing this.
    return getPurifier().sanitize(container, CONFIG)?.firstElementChild ?? null;
  } finally {
    marker = '';
  }
}

/** A raw root moved out for the sanitiser, and what of it is kept. */
interface Held {
  place: Comment;
  holder: Element;
  kept: Node[];
}

function sanitiseBatch(doc: Document, batch: Held[], mark: string): void {
  const container = doc.createElement('div');
  for (const { holder } of batch) container.append(holder);
  const clean = purify(container, mark);
  const holders = clean ? Array.from(clean.children) : [];
  batch.forEach(({ place, kept }, i) => {
    const holder = holders[i];
    // Holders are plain divs and always survive; should one not, nothing of
    // its root is kept.
    if (!holder) {
      place.remove();
      return;
    }
    // Node by node: an unwrapped raw element (a forbidden one keeps its
    // content) can hold the rest of a long document, too many to spread.
    const parent = place.parentNode!;
    for (const node of Array.from(holder.childNodes)) {
      parent.insertBefore(node, place);
      kept.push(node);
    }
    place.remove();
  });
}

/**
 * The outermost raw elements (those without the rendering's mark), in
 * document order, and how many raw elements each holds, itself included.
 */
export function rawRoots(body: Element, mark: string): { roots: Element[]; sizes: number[] } {
  const roots: Element[] = [];
  const sizes: number[] = [];
  // In document order, whatever lies inside a root follows it directly.
  for (const element of body.querySelectorAll(`:not([${GENERATED_ATTRIBUTE}="${mark}"])`)) {
    const last = roots[roots.length - 1];
    if (last && last.contains(element)) sizes[sizes.length - 1]++;
    else {
      roots.push(element);
      sizes.push(1);
    }
  }
  return { roots, sizes };
}

/**
 * DOMPurify's own rendering of a raw element, as HTML: for checks that
 * skipping it for plain elements (`isPlainlySafe`) changes nothing.
 */
export function purifiedHtml(root: Element, mark: string): string {
  const holder = root.ownerDocument.createElement('div');
  holder.append(root.cloneNode(true));
  return purify(holder, mark)?.innerHTML ?? '';
}

/** A sanitised document: its body, and what is left of its raw HTML at the top of each raw part. */
export interface SanitisedTree {
  body: HTMLElement;
  raw: Node[];
}

/** Removes the parser's marks from a tree that will be serialised. */
export function removeMarks(body: Element): void {
  for (const element of body.querySelectorAll(`[${GENERATED_ATTRIBUTE}]`)) {
    element.removeAttribute(GENERATED_ATTRIBUTE);
  }
}

/**
 * Parses the parser's HTML with the page's own HTML5 parser and returns the
 * body, sanitised: every element without the rendering's mark came from raw
 * HTML, and it passes DOMPurify with everything inside it, unless it is
 * plain HTML that DOMPurify would keep as it is (`isPlainlySafe`); the parser's own
 * elements (their URLs already filtered) are kept as they are, with their
 * marks: the decoration of the raw HTML tells the two apart by them, and
 * they are inert in a tree that is never serialised. Walking only the raw
 * HTML keeps large documents cheap: most of their elements are the parser's.
 * Also returns the top nodes of what the sanitiser kept of each raw part.
 * The caller keeps working on this tree; it is never serialised and parsed
 * again on the way to the screen. The steps pause (yield) between the parse,
 * the sanitiser and the rest, so that a caller can spread them over tasks.
 */
export function* parseAndSanitizeSteps(html: string, mark: string): Generator<void, SanitisedTree> {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const body = doc.body;
  yield;
  const { roots, sizes } = rawRoots(body, mark);
  // What is kept of each root, in document order.
  const keptOf: Node[][] = [];
  if (roots.length > 0) {
    // Sanitiser passes over batches of them: each root moves into a holder
    // of its own (DOMPurify may remove or unwrap the root itself), a comment
    // keeping its place. DOMPurify works on a copy: its in-place mode keeps
    // books on every node and costs far more. Batches keep each pass short.
    // Roots it would hand back unchanged stay where they are.
    let batch: Held[] = [];
    let size = 0;
    for (let i = 0; i < roots.length; i++) {
      const root = roots[i];
      if (isPlainlySafe(root, mark)) {
        keptOf.push([root]);
        size += sizes[i] / PLAIN_CHECKS_PER_PASS;
      } else {
        const held: Held = {
          place: doc.createComment(''),
          holder: doc.createElement('div'),
          kept: [],
        };
        root.replaceWith(held.place);
        held.holder.append(root);
        batch.push(held);
        keptOf.push(held.kept);
        size += sizes[i];
      }
      if (size >= SANITISER_BATCH || i === roots.length - 1) {
        // A pause on both sides of the pass: the checks of the next roots
        // would otherwise share its task.
        yield;
        if (batch.length > 0) sanitiseBatch(doc, batch, mark);
        batch = [];
        size = 0;
        yield;
      }
    }
  }
  // Comments from raw HTML outside any raw element, and the places above.
  const comments: Node[] = [];
  const walker = doc.createTreeWalker(body, SHOW_COMMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) comments.push(node);
  for (const node of comments) node.parentNode?.removeChild(node);
  return { body, raw: keptOf.flat() };
}

/** `parseAndSanitizeSteps` in one go, marks removed: the tree is to be serialised. */
export function parseAndSanitize(html: string, mark: string): HTMLElement {
  const { body } = runSteps(parseAndSanitizeSteps(html, mark));
  removeMarks(body);
  return body;
}
