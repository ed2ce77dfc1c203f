import { useContext, useLayoutEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { scheduleHighlighting } from '../blocks/highlighter';
import { showAltOfEmptyImages, watchImages } from '../live/images';
import { LightboxContext } from '../blocks/lightboxContext';
import { watchWideBoxes } from '../blocks/scrollers';
import { onDocumentClick, onDocumentKeyDown, type Handlers } from '../live/dispatch';
import { linkCodeRefs } from '../live/codeRefs';
import { keyOf, placeDocument } from '../live/placement';
import type { DecoratedDocument } from '../page/decorate';
import type { CodeRefMap } from '../parse/codeRefs';
import { DIAGRAM_ATTRIBUTE } from '../../diagrams/blocks';

/**
 * Draws the diagrams of a document the page shows. Their module (and with it
 * Mermaid or the draw.io viewer) loads only for a document that has one.
 */
function drawDiagrams(host: Element, lightbox: Handlers['lightbox']): void {
  const frames = host.querySelectorAll(`[${DIAGRAM_ATTRIBUTE}]`);
  if (frames.length === 0) return;
  // Their keys are taken before the diagrams change them, as for highlighting.
  for (const frame of frames) {
    const top = topLevelNode(frame, host);
    if (top) keyOf(top);
  }
  void import('../../diagrams/live').then(
    ({ mountDiagrams }) => mountDiagrams(host, lightbox),
    () => {
      // The frames keep saying that they render; a reload tries again.
    },
  );
}

/** The child of `host` that holds `node`, or null when it is not in `host`. */
function topLevelNode(node: Node, host: Node): Node | null {
  let n: Node | null = node;
  while (n && n.parentNode !== host) n = n.parentNode;
  return n;
}

export interface LiveDocumentProps extends Omit<Handlers, 'navigate' | 'lightbox'> {
  document: DecoratedDocument;
  /** Resolved code references: path as written → project file. */
  codeRefs: CodeRefMap;
}

const NO_CODE_REFS: CodeRefMap = new Map();

/** The decorated nodes, placed in the page as they are; React owns only their container. */
export function LiveDocument({
  document: doc,
  codeRefs,
  ...rest
}: LiveDocumentProps & { navigate?: Handlers['navigate'] }) {
  const host = useRef<HTMLDivElement>(null);
  const shown = useRef<Node[]>([]);
  const wide = useRef<ReturnType<typeof watchWideBoxes> | null>(null);
  const lightbox = useContext(LightboxContext);
  const handlers: Handlers = { ...rest, lightbox };
  const refs = rest.link.canOpenCode ? codeRefs : NO_CODE_REFS;
  // Keys are taken before the links change their elements, as for highlighting.
  const keyBefore = (code: Element) => {
    const top = host.current && topLevelNode(code, host.current);
    if (top) keyOf(top);
  };
  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    const watch = watchWideBoxes(element);
    wide.current = watch;
    const stopImages = watchImages(element);
    return () => {
      wide.current = null;
      watch.stop();
      stopImages();
    };
  }, []);
  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    const placement = placeDocument(element, shown.current, doc.nodes);
    shown.current = placement.shown;
    if (refs.size > 0) linkCodeRefs(placement.placed, refs, keyBefore);
    showAltOfEmptyImages(element);
    wide.current?.contentChanged();
    drawDiagrams(element, lightbox);
    // Kept blocks are coloured already; blocks of this rendering that were
    // not placed are not in the page.
    const code = doc.code.filter(
      (c) => !c.classList.contains('hljs') && topLevelNode(c, element) !== null,
    );
    return scheduleHighlighting(code, (c) => {
      const top = topLevelNode(c, element);
      if (top) keyOf(top);
    });
    // The lightbox's controls are the same for the life of the view.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doc]);
  useLayoutEffect(() => {
    const element = host.current;
    if (!element || (refs.size === 0 && !element.querySelector('.md-code-ref'))) return;
    linkCodeRefs(element.childNodes, refs, keyBefore);
    // Only new references: a new rendering links its own nodes as it places them.
  }, [refs]);
  return (
    <div
      ref={host}
      className="md-document md-live"
      onClick={(event) => onDocumentClick(event, handlers)}
      onKeyDown={(event) => onDocumentKeyDown(event, handlers)}
    />
  );
}

/** A live document whose links to documents navigate in the app's router. */
export function RoutedDocument(props: LiveDocumentProps) {
  const navigate = useNavigate();
  return <LiveDocument {...props} navigate={(route) => void navigate(route)} />;
}
