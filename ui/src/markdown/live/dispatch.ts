// The reader's clicks and keys on a live document, handled once for the
// whole document (delegation): links open in the app, in the code viewer or
// in the desktop's own application, code references open the code viewer,
// images open in the lightbox, and copy buttons copy.

import { invokeDesktopCommand, isDesktopApp } from '../../bridge';
import type { LightboxControls } from '../blocks/lightboxContext';
import { copyCode } from '../blocks/copyButton';
import { actionOf, isCopyCodeButton, type ElementAction } from '../page/actions';
import { parseAnchorRanges, type CodeViewerTarget } from '../parse/codeRefs';
import type { LinkContext } from '../parse/links';

/** Called when the reader follows a link to another document; `fragment` is "" or "#…". */
export type InternalLinkHandler = (path: string, fragment?: string) => void;

/** What the reader's actions on the document reach. */
export interface Handlers {
  projectId: string | null;
  /** What the document's links were resolved against. */
  link: LinkContext;
  onInternalLink?: InternalLinkHandler;
  onOpenCodeFile?: (target: CodeViewerTarget) => void;
  navigate?: (route: string) => void;
  lightbox: LightboxControls | null;
}

/** What the handlers read of a click: a DOM event or the view's wrapper of one. */
export interface DocumentClick {
  target: EventTarget | null;
  currentTarget: EventTarget | null;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  button: number;
  preventDefault(): void;
}

/** What the handlers read of a key press. */
export interface DocumentKey {
  key: string;
  target: EventTarget | null;
  preventDefault(): void;
}

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * The element of the document that a fragment ("#…") names: the element
 * with that id, else an anchor with that name (older documents write
 * `<a name="…">`). Searched inside the document only, whose ids may repeat
 * the app's own.
 */
export function fragmentTarget(root: ParentNode, fragment: string): Element | null {
  const name = safeDecode(fragment.replace(/^#/, ''));
  if (!name) return null;
  // Inside a quoted attribute value only quotes, backslashes and line breaks need escaping.
  const quoted = name
    .replace(/["\\]/g, '\\$&')
    .replace(/[\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return root.querySelector(`[id="${quoted}"]`) ?? root.querySelector(`a[name="${quoted}"]`);
}

/**
 * Scrolls the element a fragment names into view, at the top of what the
 * reader sees (the page keeps its sticky header clear of it with its scroll
 * container's scroll padding). "#" or "#top" with no such element go to the
 * top of the document. Answers whether it moved.
 */
export function jumpToFragment(root: Element, fragment: string): boolean {
  const target = fragmentTarget(root, fragment);
  if (target) {
    target.scrollIntoView({ block: 'start' });
    return true;
  }
  const name = fragment.replace(/^#/, '').toLowerCase();
  if (name !== '' && name !== 'top') return false;
  root.scrollIntoView({ block: 'start' });
  return true;
}

/** A click the page should handle itself: new tab or window, or another button. */
function isModifiedClick(event: DocumentClick): boolean {
  return event.metaKey || event.ctrlKey || event.shiftKey || event.button !== 0;
}

function followLink(
  action: Extract<ElementAction, { kind: 'link' }>,
  event: DocumentClick,
  h: Handlers,
) {
  const { target } = action;
  if (isModifiedClick(event)) return;
  if (target.kind === 'document' && target.path === h.link.basePath && target.fragment) {
    // A link into the document shown: a jump within it.
    event.preventDefault();
    if (event.currentTarget instanceof Element)
      jumpToFragment(event.currentTarget, target.fragment);
  } else if (target.kind === 'document') {
    if (h.onInternalLink) {
      event.preventDefault();
      h.onInternalLink(target.path, target.fragment);
    } else if (h.navigate) {
      event.preventDefault();
      h.navigate(target.href);
    }
  } else if (target.kind === 'code') {
    if (!h.onOpenCodeFile) return;
    event.preventDefault();
    h.onOpenCodeFile({ path: target.path, ranges: parseAnchorRanges(target.fragment) });
  } else if (target.kind === 'file' && isDesktopApp()) {
    // The window never navigates to a project file: it opens in the
    // desktop's own application for its kind.
    event.preventDefault();
    invokeDesktopCommand('open_markdown_file_externally', {
      projectId: h.projectId,
      path: target.path,
    }).catch(() => {
      // A file that is gone or cannot be opened leaves nothing to do here.
    });
  }
}

/** Runs the actions of the elements from the event's target up to the document, like bubbling. */
export function onDocumentClick(event: DocumentClick, h: Handlers) {
  for (
    let e = event.target as Element | null;
    e && e !== event.currentTarget;
    e = e.parentElement
  ) {
    if (isCopyCodeButton(e)) {
      void copyCode(e);
      continue;
    }
    const href = e.localName === 'a' ? e.getAttribute('href') : null;
    if (href?.startsWith('#')) {
      if (isModifiedClick(event)) return;
      // Left to the web view, the jump would put the fragment in the page's
      // address, which the router takes for a navigation of its own.
      event.preventDefault();
      if (event.currentTarget instanceof Element) jumpToFragment(event.currentTarget, href);
      return;
    }
    const action = actionOf(e, h.link);
    if (!action) continue;
    if (action.kind === 'link') followLink(action, event, h);
    else if (action.kind === 'code-ref')
      h.onOpenCodeFile?.({ path: action.path, ranges: action.ranges });
    else h.lightbox?.open(action.payload);
  }
}

export function onDocumentKeyDown(event: DocumentKey, h: Handlers) {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const action = actionOf(event.target as Element, h.link);
  if (action?.kind !== 'code-ref') return;
  event.preventDefault();
  h.onOpenCodeFile?.({ path: action.path, ranges: action.ranges });
}
