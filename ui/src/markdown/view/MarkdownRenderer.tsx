import { useContext, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { useInRouterContext } from 'react-router';
import { isDesktopApp } from '../../bridge';
import { installCopyIcon } from '../blocks/copyButton';
import { LightboxContext } from '../blocks/lightboxContext';
import type { InternalLinkHandler } from '../live/dispatch';
import type { SegmentedDocument } from '../live/renderSegments';
import { rendersLater } from '../live/later';
import { Shown } from '../live/shown';
import type { CodeRefMap, CodeViewerTarget } from '../parse/codeRefs';
import type { ElementOptions } from '../parse/elements';
import type { BlockRendering } from '../../diagrams/blocks';
import { LiveDocument, RoutedDocument } from './LiveDocument';
import { useRenderingPipeline } from './pipeline';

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
  /** Static mode: Mermaid diagrams rendered in advance, in document order. */
  mermaidRenderings?: readonly (BlockRendering | undefined)[];
  /** Static mode: draw.io diagrams rendered in advance, in document order. */
  drawioRenderings?: readonly (BlockRendering | undefined)[];
  /** Static mode: flow diagrams drawn in advance, in document order. */
  flowRenderings?: readonly (BlockRendering | undefined)[];
  /**
   * Renders off the page's critical path (a live preview while typing): the
   * last rendering stays until the next is ready.
   */
  deferred?: boolean;
}

const NO_CODE_REFS: CodeRefMap = new Map();
const NO_RENDERINGS: readonly BlockRendering[] = [];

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
  mermaidRenderings = NO_RENDERINGS,
  drawioRenderings = NO_RENDERINGS,
  flowRenderings = NO_RENDERINGS,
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
      lightbox: hasLightbox,
      renderings: staticMode
        ? { mermaid: mermaidRenderings, drawio: drawioRenderings, flow: flowRenderings }
        : undefined,
    }),
    [
      basePath,
      projectRoot,
      activeProjectId,
      canOpenCode,
      staticMode,
      includeCodeCopyButton,
      hasLightbox,
      mermaidRenderings,
      drawioRenderings,
      flowRenderings,
    ],
  );
  // Kept between renderings, and written once a rendering is on screen.
  const [shown] = useState(() => new Shown());
  const pipeline = useRenderingPipeline();
  // Only a live view renders later: a static one is serialised at once.
  const renderLate = !staticMode && rendersLater(content, deferred);
  const rendered = useMemo(() => {
    if (!content || renderLate || !pipeline) return null;
    return staticMode
      ? pipeline.renderStatic(content, options)
      : pipeline.renderNow(content, options, shown);
  }, [content, renderLate, staticMode, options, shown, pipeline]);
  const [later, setLater] = useState<{
    doc: SegmentedDocument;
    content: string;
    options: ElementOptions;
  } | null>(null);
  useEffect(() => {
    if (!renderLate || !content || !pipeline) return;
    const { renderLater } = pipeline;
    let current = true;
    const show = (doc: SegmentedDocument) => {
      if (current) setLater({ doc, content, options });
    };
    void renderLater(content, options, shown, () => current, show).then((doc) => {
      if (doc) show(doc);
    });
    return () => {
      current = false;
    };
  }, [renderLate, content, options, shown, pipeline]);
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
  if (!decorated) {
    // A large document's start is not rendered yet (or the renderer itself
    // is still loading): a sign that it comes, which appears only when that
    // lasts.
    return content && (renderLate || !pipeline) ? (
      <div className="markdown-spinner is-delayed" role="status">
        Loading document…
      </div>
    ) : null;
  }
  const props = {
    document: decorated,
    projectId: activeProjectId,
    link: options.link,
    codeRefs,
    onInternalLink,
    onOpenCodeFile,
  };
  return inRouter ? <RoutedDocument {...props} /> : <LiveDocument {...props} />;
}
