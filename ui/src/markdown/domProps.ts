// React props from the attributes of a sanitised element. React spells many
// attributes differently from HTML and treats a few names as its own, so the
// attributes cannot be handed over as they are.

import type { CSSProperties } from 'react';
import { cssDeclarations } from './urlFilter';

const RENAMED: Record<string, string> = {
  'accept-charset': 'acceptCharset',
  accesskey: 'accessKey',
  allowfullscreen: 'allowFullScreen',
  autocapitalize: 'autoCapitalize',
  autocomplete: 'autoComplete',
  autoplay: 'autoPlay',
  cellpadding: 'cellPadding',
  cellspacing: 'cellSpacing',
  charset: 'charSet',
  class: 'className',
  colspan: 'colSpan',
  contenteditable: 'contentEditable',
  controlslist: 'controlsList',
  crossorigin: 'crossOrigin',
  datetime: 'dateTime',
  disablepictureinpicture: 'disablePictureInPicture',
  disableremoteplayback: 'disableRemotePlayback',
  enctype: 'encType',
  enterkeyhint: 'enterKeyHint',
  for: 'htmlFor',
  formaction: 'formAction',
  formenctype: 'formEncType',
  formmethod: 'formMethod',
  formnovalidate: 'formNoValidate',
  formtarget: 'formTarget',
  frameborder: 'frameBorder',
  hreflang: 'hrefLang',
  'http-equiv': 'httpEquiv',
  inputmode: 'inputMode',
  itemid: 'itemID',
  itemprop: 'itemProp',
  itemref: 'itemRef',
  itemscope: 'itemScope',
  itemtype: 'itemType',
  marginheight: 'marginHeight',
  marginwidth: 'marginWidth',
  maxlength: 'maxLength',
  minlength: 'minLength',
  novalidate: 'noValidate',
  playsinline: 'playsInline',
  popovertarget: 'popoverTarget',
  popovertargetaction: 'popoverTargetAction',
  readonly: 'readOnly',
  referrerpolicy: 'referrerPolicy',
  rowspan: 'rowSpan',
  spellcheck: 'spellCheck',
  srclang: 'srcLang',
  srcset: 'srcSet',
  tabindex: 'tabIndex',
  usemap: 'useMap',
};

// React sets these only for the value true; an empty attribute value ("")
// would switch them off.
const BOOLEAN_PROPS = new Set([
  'allowFullScreen',
  'async',
  'autoPlay',
  'checked',
  'controls',
  'default',
  'defer',
  'disabled',
  'disablePictureInPicture',
  'disableRemotePlayback',
  'formNoValidate',
  'hidden',
  'inert',
  'itemScope',
  'loop',
  'multiple',
  'muted',
  'noValidate',
  'open',
  'playsInline',
  'readOnly',
  'required',
  'reversed',
  'selected',
]);

// Names React takes for itself (a string `ref` would even throw).
const DROPPED = new Set(['key', 'ref', 'children']);

// Form fields whose state the user may change: React wants their initial
// state as default values, or it freezes them.
const FORM_FIELDS = new Set(['input', 'textarea', 'select']);

function camelCase(name: string): string {
  return name.replace(/[-:]([a-z])/g, (_, ch: string) => ch.toUpperCase());
}

function styleKey(property: string): string {
  if (property.startsWith('--')) return property;
  const lower = property.toLowerCase();
  // Vendor prefixes: -ms-x is msX to React, every other -vendor-x is VendorX.
  if (lower.startsWith('-ms-')) return camelCase(lower.slice(1));
  if (lower.startsWith('-')) {
    const name = camelCase(lower.slice(1));
    return name.charAt(0).toUpperCase() + name.slice(1);
  }
  return camelCase(lower);
}

/** The React style object of an inline style attribute. */
export function styleObject(style: string): CSSProperties {
  const out: Record<string, string> = {};
  for (const declaration of cssDeclarations(style)) {
    const colon = declaration.indexOf(':');
    if (colon < 0) continue;
    const property = declaration.slice(0, colon).trim();
    const value = declaration
      .slice(colon + 1)
      .replace(/!\s*important\s*$/i, '')
      .trim();
    if (property && value) out[styleKey(property)] = value;
  }
  return out as CSSProperties;
}

/** React's name for an attribute, or null when the attribute must not reach React. */
export function propName(name: string): string | null {
  if (DROPPED.has(name.toLowerCase())) return null;
  // React reads on… props as event listeners; sanitising removes them, and
  // none may slip through as a string.
  if (/^on/i.test(name)) return null;
  if (name.startsWith('data-') || name.startsWith('aria-')) return name;
  const renamed = RENAMED[name];
  if (renamed) return renamed;
  // SVG and XML names: stroke-width, xlink:href and the like.
  if (/[-:]/.test(name)) return camelCase(name);
  return name;
}

/** The props of a sanitised element, without children. */
export function elementProps(element: Element): Record<string, unknown> {
  const props: Record<string, unknown> = {};
  const tag = element.localName;
  const formField = FORM_FIELDS.has(tag) && element.namespaceURI === 'http://www.w3.org/1999/xhtml';
  for (const attribute of Array.from(element.attributes)) {
    const name = propName(attribute.name);
    if (!name) continue;
    const value = attribute.value;
    // An empty target (as the URL filter leaves a refused one) would point
    // at the app's own page: such a link must go nowhere.
    if ((name === 'href' || name === 'xlinkHref') && !value.trim()) continue;
    if (name === 'style') {
      props.style = styleObject(value);
    } else if (formField && name === 'checked') {
      props.defaultChecked = true;
    } else if (formField && name === 'value') {
      props.defaultValue = value;
    } else if (name === 'selected' && tag === 'option') {
      // The select says which option is chosen (see below).
    } else if (BOOLEAN_PROPS.has(name)) {
      props[name] = true;
    } else {
      props[name] = value;
    }
  }
  if (formField && tag === 'textarea') props.defaultValue = element.textContent ?? '';
  if (formField && tag === 'select') {
    const chosen = Array.from(
      element.querySelectorAll('option[selected]'),
      (o) => o.getAttribute('value') ?? o.textContent ?? '',
    );
    if (element.hasAttribute('multiple')) props.defaultValue = chosen;
    else if (chosen.length) props.defaultValue = chosen[chosen.length - 1];
  }
  return props;
}
