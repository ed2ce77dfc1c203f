// The allow-list for raw HTML in documents. Documents come from any program
// that writes into a project folder, so their HTML is treated as hostile.

import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';
import { RENDERER_ATTRIBUTES } from './elements';
import { GENERATED_ATTRIBUTE } from './provenance';
import { runSteps } from './steps';
import { filterAttribute } from './urlFilter';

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
    // The URL filter rides on the sanitiser's own walk over every attribute:
    // a second walk costs as much again.
    purifier.addHook('uponSanitizeAttribute', (node, data) => {
      // The parser's own elements inside raw HTML (Markdown between the lines
      // of an unclosed <div>): the renderer wrote, escaped and filtered their
      // attributes, and their links point into the project.
      if (marker && (node as Element).getAttribute(GENERATED_ATTRIBUTE) === marker) {
        data.forceKeepAttr = true;
        return;
      }
      if (RENDERER_ATTRIBUTES.has(data.attrName)) {
        data.keepAttr = false;
        return;
      }
      const value = filterAttribute(data.attrName, data.attrValue);
      if (value === null) data.keepAttr = false;
      else data.attrValue = value;
    });
  }
  return purifier;
}

const SHOW_COMMENT = 0x80;

// Raw elements per sanitiser pass: measured at 25-45 ms for 800 of them while
// the editor preview renders, so passes of 300 keep each task short.
const SANITISER_BATCH = 300;

function sanitiseBatch(
  doc: Document,
  batch: { place: Comment; holder: Element }[],
  mark: string,
  kept: Node[],
): void {
  const container = doc.createElement('div');
  for (const { holder } of batch) container.append(holder);
  marker = mark;
  let clean: Element | null | undefined;
  try {
    clean = getPurifier().sanitize(container, CONFIG)?.firstElementChild;
  } finally {
    marker = '';
  }
  const holders = clean ? Array.from(clean.children) : [];
  batch.forEach(({ place }, i) => {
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
 * HTML, and it passes DOMPurify with everything inside it; the parser's own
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
  const raw = body.querySelectorAll(`:not([${GENERATED_ATTRIBUTE}="${mark}"])`);
  const kept: Node[] = [];
  if (raw.length > 0) {
    // The outermost raw elements, in document order: whatever lies inside one
    // follows it directly in the list.
    const roots: Element[] = [];
    // Raw elements under each root, for the size of the passes.
    const sizes: number[] = [];
    for (const element of raw) {
      const last = roots[roots.length - 1];
      if (last && last.contains(element)) sizes[sizes.length - 1]++;
      else {
        roots.push(element);
        sizes.push(1);
      }
    }
    // Sanitiser passes over batches of them: each root moves into a holder
    // of its own (DOMPurify may remove or unwrap the root itself), a comment
    // keeping its place. DOMPurify works on a copy: its in-place mode keeps
    // books on every node and costs far more. Batches keep each pass short.
    let batch: { place: Comment; holder: Element }[] = [];
    let size = 0;
    for (let i = 0; i < roots.length; i++) {
      const root = roots[i];
      const place = doc.createComment('');
      const holder = doc.createElement('div');
      root.replaceWith(place);
      holder.append(root);
      batch.push({ place, holder });
      size += sizes[i];
      if (size >= SANITISER_BATCH || i === roots.length - 1) {
        yield;
        sanitiseBatch(doc, batch, mark, kept);
        batch = [];
        size = 0;
      }
    }
    yield;
  }
  // Comments from raw HTML outside any raw element, and the places above.
  const comments: Node[] = [];
  const walker = doc.createTreeWalker(body, SHOW_COMMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) comments.push(node);
  for (const node of comments) node.parentNode?.removeChild(node);
  return { body, raw: kept };
}

/** `parseAndSanitizeSteps` in one go, marks removed: the tree is to be serialised. */
export function parseAndSanitize(html: string, mark: string): HTMLElement {
  const { body } = runSteps(parseAndSanitizeSteps(html, mark));
  removeMarks(body);
  return body;
}
