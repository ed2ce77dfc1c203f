// The allow-list for raw HTML in documents. Documents come from any program
// that writes into a project folder, so their HTML is treated as hostile.

import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';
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
    // a second walk over a large document costs as much again.
    purifier.addHook('uponSanitizeAttribute', (_node, data) => {
      const value = filterAttribute(data.attrName, data.attrValue);
      if (value === null) data.keepAttr = false;
      else data.attrValue = value;
    });
  }
  return purifier;
}

/**
 * Parses HTML with the page's own HTML5 parser and returns the sanitised
 * body, its URLs filtered.
 * The caller keeps working on this tree; it is never serialised and parsed
 * again on the way to the screen.
 */
export function sanitizeHtml(html: string): HTMLElement {
  const body = getPurifier().sanitize(html, CONFIG) as HTMLElement | null;
  return body ?? document.createElement('body');
}
