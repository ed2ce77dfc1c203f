// Code references become links in the page, not in the rendering: the host
// resolves them a while after a document is shown, and a rendering that
// depended on its answer would be thrown away and made again when it came
// (for a large document the whole of it, its first screen blank meanwhile).

import { parseCodeRef, type CodeRefMap } from '../parse/codeRefs';
import { CODE_PATH_ATTRIBUTE, codeRefAttributes } from '../parse/elements';

const INLINE = 'md-inline-code';
const LINKED = 'md-code-ref';
const CODE = `code.${INLINE}, code.${LINKED}`;

/**
 * Links the code elements inside `nodes` that name a source file `refs`
 * resolves, and unlinks those it no longer resolves. `beforeChange` is
 * called with each element before it changes.
 */
export function linkCodeRefs(
  nodes: Iterable<Node>,
  refs: CodeRefMap,
  beforeChange: (code: Element) => void,
): void {
  for (const node of nodes) {
    if (!(node instanceof Element)) continue;
    for (const code of node.querySelectorAll(CODE)) {
      const ref = refs.size > 0 ? parseCodeRef(code.textContent ?? '') : null;
      const path = (ref && refs.get(ref.path)) ?? null;
      if (code.getAttribute(CODE_PATH_ATTRIBUTE) === path) continue;
      beforeChange(code);
      const attributes = codeRefAttributes(path ?? '');
      if (path === null) {
        for (const [name] of attributes) code.removeAttribute(name);
        code.classList.replace(LINKED, INLINE);
      } else {
        for (const [name, value] of attributes) code.setAttribute(name, value);
        code.classList.replace(INLINE, LINKED);
      }
    }
  }
}
