import {
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import { useInRouterContext, useNavigate } from 'react-router';
import { invokeDesktopCommand, isDesktopApp } from '../bridge';
import { copyCode, isCopyCodeButton } from './CodeBlock';
import { parseAnchorRanges, type CodeRefMap, type CodeViewerTarget } from './codeRefs';
import { decorateDocument, type DecoratedDocument, type ElementAction } from './decorate';
import { extractHeadings } from './headings';
import { loadedHighlighter, scheduleHighlighting } from './highlighter';
import { LightboxContext, type LightboxControls } from './lightboxContext';
import { renderMarkdownTree } from './pipeline';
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
function onDocumentClick(event: MouseEvent<HTMLElement>, doc: DecoratedDocument, h: Handlers) {
  for (
    let e = event.target as Element | null;
    e && e !== event.currentTarget;
    e = e.parentElement
  ) {
    if (isCopyCodeButton(e)) {
      void copyCode(e);
      continue;
    }
    const action = doc.actions.get(e);
    if (!action) continue;
    if (action.kind === 'link') followLink(action, event, h);
    else if (action.kind === 'code-ref')
      h.onOpenCodeFile?.({ path: action.path, ranges: action.ranges });
    else h.lightbox?.open(action.payload);
  }
}

function onDocumentKeyDown(event: KeyboardEvent<HTMLElement>, doc: DecoratedDocument, h: Handlers) {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const action = doc.actions.get(event.target as Element);
  if (action?.kind !== 'code-ref') return;
  event.preventDefault();
  h.onOpenCodeFile?.({ path: action.path, ranges: action.ranges });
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
  const lightbox = useContext(LightboxContext);
  const handlers: Handlers = { ...rest, lightbox };
  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    if (element.firstChild !== (doc.nodes[0] ?? null)) {
      element.replaceChildren();
      // One node at a time: a spread of a very long document's nodes would
      // exceed the engine's argument limit.
      for (const node of doc.nodes) element.appendChild(node);
    }
    return scheduleHighlighting(doc.code);
  }, [doc]);
  return (
    <div
      ref={host}
      className="md-document"
      onClick={(event) => onDocumentClick(event, doc, handlers)}
      onKeyDown={(event) => onDocumentKeyDown(event, doc, handlers)}
    />
  );
}

function RoutedDocument(props: LiveDocumentProps) {
  const navigate = useNavigate();
  return <LiveDocument {...props} navigate={(route) => void navigate(route)} />;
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
}: MarkdownRendererProps) {
  const inRouter = useInRouterContext();
  const hasLightbox = useContext(LightboxContext) !== null;
  const canOpenCode = !staticMode && !!onOpenCodeFile;
  const decorated = useMemo(() => {
    if (!content) return null;
    const headingIds = new Map(extractHeadings(content).map((h) => [h.line, h.id]));
    const body = renderMarkdownTree(content, { keepMarks: !staticMode });
    const doc = decorateDocument(body, {
      link: { basePath, projectRoot, projectId: activeProjectId, canOpenCode },
      staticMode,
      includeCodeCopyButton,
      codeRefs,
      headingIds,
      lightbox: hasLightbox,
    });
    return { doc, body };
  }, [
    content,
    basePath,
    projectRoot,
    activeProjectId,
    canOpenCode,
    staticMode,
    includeCodeCopyButton,
    codeRefs,
    hasLightbox,
  ]);
  if (!decorated) return null;
  if (staticMode) {
    // Static renderings are serialised (the export): markup of the
    // sanitised tree, highlighted when the highlighter is loaded.
    const highlighter = loadedHighlighter();
    if (highlighter) for (const code of decorated.doc.code) highlighter.highlightCode(code);
    return (
      <div className="md-document" dangerouslySetInnerHTML={{ __html: decorated.body.innerHTML }} />
    );
  }
  const props = {
    document: decorated.doc,
    projectId: activeProjectId,
    onInternalLink,
    onOpenCodeFile,
  };
  return inRouter ? <RoutedDocument {...props} /> : <LiveDocument {...props} />;
}
