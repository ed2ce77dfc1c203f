// What the reader's acting on an element of a rendered document does, read
// from the attributes the renderer gave it (see `RENDERER_ATTRIBUTES`): the
// document view handles every click and key in one place with these.

import { COPY_ATTRIBUTE } from '../parse/CodeBlock';
import { parseCodeRef, type LineRange } from '../parse/codeRefs';
import { CODE_PATH_ATTRIBUTE, LINK_ATTRIBUTE, ZOOM_ATTRIBUTE } from '../parse/elements';
import { classifyLink, type LinkContext, type LinkTarget } from '../parse/links';

/** What acting on an element of the document does. */
export type ElementAction =
  | { kind: 'link'; target: LinkTarget }
  | { kind: 'code-ref'; path: string; ranges: LineRange[] }
  | { kind: 'zoom'; payload: { kind: 'image'; src: string; alt: string } };

/**
 * What acting on `element` does, if anything, read from the attributes the
 * renderer gave it; `link` is the context the document was rendered in.
 */
export function actionOf(element: Element, link: LinkContext): ElementAction | undefined {
  const href = element.getAttribute(LINK_ATTRIBUTE);
  if (href !== null) return { kind: 'link', target: classifyLink(href, link) };
  const path = element.getAttribute(CODE_PATH_ATTRIBUTE);
  if (path !== null) {
    return {
      kind: 'code-ref',
      path,
      ranges: parseCodeRef(element.textContent ?? '')?.ranges ?? [],
    };
  }
  const image = element.hasAttribute(ZOOM_ATTRIBUTE) ? element.querySelector('img') : null;
  // A picture's image shows the source the web view chose.
  const src = (image as HTMLImageElement | null)?.currentSrc || image?.getAttribute('src');
  if (!image || !src) return undefined;
  return { kind: 'zoom', payload: { kind: 'image', src, alt: image.getAttribute('alt') ?? '' } };
}

/** True for a copy button the renderer made. */
export function isCopyCodeButton(element: Element): boolean {
  return element.localName === 'button' && element.hasAttribute(COPY_ATTRIBUTE);
}
