// Placing a rendering in the page. A document that changes (another program
// rewrote it, the editor's preview follows the draft) mostly keeps its
// blocks: the new rendering's top-level nodes that equal those shown at the
// start and at the end are left where they are, and only the run between
// them is replaced. The page then lays out only what changed — a fresh tree
// of a long document costs the web view far more to lay out than to build.

import { GENERATED_ATTRIBUTE } from '../parse/provenance';

const MARKS = new RegExp(` ${GENERATED_ATTRIBUTE}="[^"]*"`, 'g');
const ELEMENT_NODE = 1;

/** What a top-level node shows, as markup without the rendering's marks. */
const keys = new WeakMap<Node, string>();

/** Takes a node's key now, before it changes (the highlighter colours its code). */
export function keyOf(node: Node): string {
  let key = keys.get(node);
  if (key === undefined) {
    key =
      node.nodeType === ELEMENT_NODE
        ? (node as Element).outerHTML.replace(MARKS, '')
        : `${node.nodeType}:${node.textContent ?? ''}`;
    keys.set(node, key);
  }
  return key;
}

/**
 * Shows `next` in `host`, which shows `shown`, reusing the nodes of `shown`
 * that equal those of `next` at both ends. Returns the nodes now shown and
 * those of `next` that were placed.
 */
export function placeDocument(
  host: Element,
  shown: readonly Node[],
  next: readonly Node[],
): { shown: Node[]; placed: Node[] } {
  const current = shown.length > 0 && shown[0].parentNode === host;
  if (!current || host.childNodes.length !== shown.length) {
    host.replaceChildren();
    // One node at a time: a spread of a very long document's nodes would
    // exceed the engine's argument limit.
    for (const node of next) host.appendChild(node);
    return { shown: [...next], placed: [...next] };
  }
  // Keys of the new nodes are taken before they are placed (and before the
  // highlighter colours their code), so that the next rendering compares
  // like with like.
  const same = (a: Node, b: Node) => a === b || keyOf(a) === keyOf(b);
  let start = 0;
  const limit = Math.min(shown.length, next.length);
  while (start < limit && same(shown[start], next[start])) start++;
  let end = 0;
  while (end < limit - start && same(shown[shown.length - 1 - end], next[next.length - 1 - end])) {
    end++;
  }
  const before = end > 0 ? shown[shown.length - end] : null;
  for (let i = start; i < shown.length - end; i++) host.removeChild(shown[i]);
  const placed = next.slice(start, next.length - end);
  for (const node of placed) {
    keyOf(node);
    host.insertBefore(node, before);
  }
  return {
    shown: [...shown.slice(0, start), ...placed, ...shown.slice(shown.length - end)],
    placed,
  };
}
