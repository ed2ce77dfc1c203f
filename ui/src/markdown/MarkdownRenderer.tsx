import {
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import { useInRouterContext, useNavigate } from 'react-router';
import { invokeDesktopCommand, isDesktopApp } from '../bridge';
import { parseAnchorRanges, type CodeRefMap, type CodeViewerTarget } from './codeRefs';
import { isSuperseded, parseMarkdownInWorker } from '../workers/markdownParse';
import {
  actionOf,
  copyCode,
  installCopyIcon,
  isCopyCodeButton,
  type DecoratedDocument,
  type ElementAction,
} from './decorate';
import type { ElementOptions } from './elements';
import { loadedHighlighter, scheduleHighlighting } from './highlighter';
import type { LinkContext } from './links';
import { LightboxContext, type LightboxControls } from './lightboxContext';
import { keyOf, placeDocument } from './placement';
import { watchWideBoxes } from './scrollers';
import { markdownToSegments } from './markdownToHtml';
import {
  PiecewiseRendering,
  renderDocument,
  renderSegmentsSteps,
  type RenderedDocument,
  type RenderedSegment,
  type SegmentedDocument,
} from './pipeline';
import { newGeneratedMarker } from './provenance';
import { runSteps, runStepsInTasks } from './steps';
import type { InternalLinkHandler } from './rendererContext';

/** A diagram rendered ahead of a static rendering: its SVG, or why it failed. */
export type BlockRendering = { svg: string } | { error: string };

export interface MarkdownRendererProps {
  /** Project of asset URLs and code references. */
  activeProjectId?: string | null;
  /** Project-relative path of the document; relative targets resolve against its folder. */
  basePath?: string;
  /** Resolved code references: path as written → project file. */
  codeRefs?: CodeRefMap;
  content?: string;
  includeCodeCopyButton?: boolean;
  onInternalLink?: InternalLinkHandler;
  /** Opens the code viewer; without it source files open like any project file. */
  onOpenCodeFile?: (target: CodeViewerTarget) => void;
  /** Absolute folder of the project, for links written as absolute paths. */
  projectRoot?: string | null;
  /** For the export: no live diagrams, no code viewer, no in-app navigation. */
  staticMode?: boolean;
  /**
   * Renders off the page's critical path (a live preview while typing): the
   * last rendering stays until the next is ready.
   */
  deferred?: boolean;
  /** Theme name, for diagram renderers. */
  theme?: string;
  mermaidRenderings?: readonly (BlockRendering | undefined)[];
  drawioRenderings?: readonly (BlockRendering | undefined)[];
  flowRenderings?: readonly (BlockRendering | undefined)[];
}

const NO_CODE_REFS: CodeRefMap = new Map();

/** What the reader's actions on the document reach. */
interface Handlers {
  projectId: string | null;
  /** What the document's links were resolved against. */
  link: LinkContext;
  onInternalLink?: InternalLinkHandler;
  onOpenCodeFile?: (target: CodeViewerTarget) => void;
  navigate?: (route: string) => void;
  lightbox: LightboxControls | null;
}

/** A click the page should handle itself: new tab or window, or another button. */
function isModifiedClick(event: MouseEvent): boolean {
  return event.metaKey || event.ctrlKey || event.shiftKey || event.button !== 0;
}

function followLink(
  action: Extract<ElementAction, { kind: 'link' }>,
  event: MouseEvent,
  h: Handlers,
) {
  const { target } = action;
  if (isModifiedClick(event)) return;
  if (target.kind === 'document') {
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
function onDocumentClick(event: MouseEvent<HTMLElement>, h: Handlers) {
  for (
    let e = event.target as Element | null;
    e && e !== event.currentTarget;
    e = e.parentElement
  ) {
    if (isCopyCodeButton(e)) {
      void copyCode(e);
      continue;
    }
    const action = actionOf(e, h.link);
    if (!action) continue;
    if (action.kind === 'link') followLink(action, event, h);
    else if (action.kind === 'code-ref')
      h.onOpenCodeFile?.({ path: action.path, ranges: action.ranges });
    else h.lightbox?.open(action.payload);
  }
}

function onDocumentKeyDown(event: KeyboardEvent<HTMLElement>, h: Handlers) {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const action = actionOf(event.target as Element, h.link);
  if (action?.kind !== 'code-ref') return;
  event.preventDefault();
  h.onOpenCodeFile?.({ path: action.path, ranges: action.ranges });
}

/** The child of `host` that holds `node`, or null when it is not in `host`. */
function topLevelNode(node: Node, host: Node): Node | null {
  let n: Node | null = node;
  while (n && n.parentNode !== host) n = n.parentNode;
  return n;
}

interface LiveDocumentProps extends Omit<Handlers, 'navigate' | 'lightbox'> {
  document: DecoratedDocument;
}

/** The decorated nodes, placed in the page as they are; React owns only their container. */
function LiveDocument({
  document: doc,
  ...rest
}: LiveDocumentProps & { navigate?: Handlers['navigate'] }) {
  const host = useRef<HTMLDivElement>(null);
  const shown = useRef<Node[]>([]);
  const wide = useRef<ReturnType<typeof watchWideBoxes> | null>(null);
  const lightbox = useContext(LightboxContext);
  const handlers: Handlers = { ...rest, lightbox };
  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    const watch = watchWideBoxes(element);
    wide.current = watch;
    return () => {
      wide.current = null;
      watch.stop();
    };
  }, []);
  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    shown.current = placeDocument(element, shown.current, doc.nodes).shown;
    wide.current?.contentChanged();
    // Kept blocks are coloured already; blocks of this rendering that were
    // not placed are not in the page.
    const code = doc.code.filter(
      (c) => !c.classList.contains('hljs') && topLevelNode(c, element) !== null,
    );
    return scheduleHighlighting(code, (c) => {
      const top = topLevelNode(c, element);
      if (top) keyOf(top);
    });
  }, [doc]);
  return (
    <div
      ref={host}
      className="md-document md-live"
      onClick={(event) => onDocumentClick(event, handlers)}
      onKeyDown={(event) => onDocumentKeyDown(event, handlers)}
    />
  );
}

function RoutedDocument(props: LiveDocumentProps) {
  const navigate = useNavigate();
  return <LiveDocument {...props} navigate={(route) => void navigate(route)} />;
}

/** A static rendering, serialised at once (the export). */
function renderStatic(content: string, options: ElementOptions): RenderedDocument {
  const doc = renderDocument(content, options);
  // Its code is coloured now, when the highlighter has loaded (live ones
  // colour theirs on screen).
  const highlighter = loadedHighlighter();
  if (highlighter) for (const code of doc.code) highlighter.highlightCode(code);
  return doc;
}

/**
 * What a live view keeps of the rendering it shows, for the next one: the
 * rendering (its segments keep their nodes), and the options it was
 * rendered with (its raw HTML was decorated with them).
 */
class Shown {
  private options: ElementOptions | null = null;
  private doc: SegmentedDocument | null = null;

  /** Called once a rendering is on screen. */
  record(options: ElementOptions, doc: SegmentedDocument): void {
    this.options = options;
    this.doc = doc;
  }

  /** The rendering on screen, if it was made with `options` (for the same document). */
  shownWith(options: ElementOptions): SegmentedDocument | null {
    return this.options === options ? this.doc : null;
  }

  /** The segments a rendering with `options` can keep. */
  keptFor(options: ElementOptions): RenderedSegment[] {
    return this.shownWith(options)?.segments ?? [];
  }
}

/**
 * A live rendering: the segments that stayed the same since what the view
 * shows keep their nodes. `segments` come from the worker; without them the
 * Markdown parse runs here, as a step of its own.
 */
function* liveSteps(
  content: string,
  options: ElementOptions,
  shown: Shown,
  marker: string,
  segments: string[] | null,
): Generator<void, SegmentedDocument> {
  if (!segments) {
    yield;
    segments = markdownToSegments(content, marker, options);
  }
  return yield* renderSegmentsSteps(segments, shown.keptFor(options), marker, options);
}

/** A live rendering in one go (the reading view; another program may have rewritten the text). */
function renderNow(content: string, options: ElementOptions, shown: Shown): SegmentedDocument {
  return runSteps(liveSteps(content, options, shown, newGeneratedMarker(), null));
}

// Documents from this size on are rendered off the page's critical path
// (a 64 KB one costs the page some 30 ms in one go).
const LARGE_DOCUMENT_CHARS = 64 * 1024;

/**
 * A large document that the view shows nothing of yet: the worker parses it
 * in pieces, and the page renders each piece as it comes, while the worker
 * reads on. Null when `isCurrent` turned false (a newer text came).
 */
async function renderInPieces(
  content: string,
  options: ElementOptions,
  shown: Shown,
  marker: string,
  isCurrent: () => boolean,
): Promise<SegmentedDocument | null> {
  const rendering = new PiecewiseRendering(marker, options);
  try {
    await parseMarkdownInWorker(content, marker, shown, options, (piece) => {
      if (isCurrent()) rendering.add(piece);
    });
  } catch (error) {
    if (isSuperseded(error) || !isCurrent()) return null;
    // No worker: the whole rendering, on the page.
    return runStepsInTasks(liveSteps(content, options, shown, marker, null), isCurrent);
  }
  return runStepsInTasks(rendering.finishSteps(), isCurrent);
}

/**
 * The same rendering without holding the page for long: the Markdown parse
 * runs in a worker (on the page only when no worker can run), and the steps
 * after it run as separate tasks, so that keys typed meanwhile are handled
 * between them. Null when `isCurrent` turned false (a newer text came).
 */
async function renderLater(
  content: string,
  options: ElementOptions,
  shown: Shown,
  isCurrent: () => boolean,
): Promise<SegmentedDocument | null> {
  const marker = newGeneratedMarker();
  if (content.length >= LARGE_DOCUMENT_CHARS && shown.keptFor(options).length === 0) {
    return renderInPieces(content, options, shown, marker, isCurrent);
  }
  let segments: string[] | null;
  try {
    segments = await parseMarkdownInWorker(content, marker, shown, options);
  } catch (error) {
    if (isSuperseded(error)) return null;
    segments = null;
  }
  const steps = function* (): Generator<void, SegmentedDocument> {
    const doc = yield* liveSteps(content, options, shown, marker, segments);
    // The placement compares new blocks by their markup: taken here, in a
    // step of its own, rather than while the page waits for the commit.
    yield;
    for (const node of doc.nodes) keyOf(node);
    return doc;
  };
  return runStepsInTasks(steps(), isCurrent);
}

/** A Markdown document: the whole rendering pipeline, decorated for the page. */
export function MarkdownRenderer({
  activeProjectId = null,
  basePath = '',
  codeRefs = NO_CODE_REFS,
  content = '',
  includeCodeCopyButton = true,
  onInternalLink,
  onOpenCodeFile,
  projectRoot = null,
  staticMode = false,
  deferred = false,
}: MarkdownRendererProps) {
  installCopyIcon();
  const inRouter = useInRouterContext();
  const hasLightbox = useContext(LightboxContext) !== null;
  const canOpenCode = !staticMode && !!onOpenCodeFile;
  const options = useMemo<ElementOptions>(
    () => ({
      link: {
        basePath,
        projectRoot,
        projectId: activeProjectId,
        canOpenCode,
        desktop: isDesktopApp(),
      },
      staticMode,
      includeCodeCopyButton,
      codeRefs,
      lightbox: hasLightbox,
    }),
    [
      basePath,
      projectRoot,
      activeProjectId,
      canOpenCode,
      staticMode,
      includeCodeCopyButton,
      codeRefs,
      hasLightbox,
    ],
  );
  // Kept between renderings, and written once a rendering is on screen.
  const [shown] = useState(() => new Shown());
  // Only a live view renders later: a static one is serialised at once.
  const renderLate = !staticMode && (deferred || content.length >= LARGE_DOCUMENT_CHARS);
  const rendered = useMemo(() => {
    if (!content || renderLate) return null;
    return staticMode ? renderStatic(content, options) : renderNow(content, options, shown);
  }, [content, renderLate, staticMode, options, shown]);
  const [later, setLater] = useState<{
    doc: SegmentedDocument;
    content: string;
    options: ElementOptions;
  } | null>(null);
  useEffect(() => {
    if (!renderLate || !content) return;
    let current = true;
    void renderLater(content, options, shown, () => current).then((doc) => {
      if (current && doc) setLater({ doc, content, options });
    });
    return () => {
      current = false;
    };
  }, [renderLate, content, options, shown]);
  // A view rendering later keeps showing what it shows of the same document
  // until the rendering of the new text is ready.
  const ready = later && later.content === content && later.options === options ? later.doc : null;
  const decorated = renderLate ? (content ? (ready ?? shown.shownWith(options)) : null) : rendered;
  useLayoutEffect(() => {
    if (decorated && 'segments' in decorated) shown.record(options, decorated);
  }, [decorated, options, shown]);
  if (staticMode) {
    // Static renderings are serialised (the export): markup of the tree.
    return rendered && 'body' in rendered ? (
      <div className="md-document" dangerouslySetInnerHTML={{ __html: rendered.body.innerHTML }} />
    ) : null;
  }
  if (!decorated) return null;
  const props = {
    document: decorated,
    projectId: activeProjectId,
    link: options.link,
    onInternalLink,
    onOpenCodeFile,
  };
  return inRouter ? <RoutedDocument {...props} /> : <LiveDocument {...props} />;
}
