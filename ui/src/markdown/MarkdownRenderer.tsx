import { useMemo, type ReactNode } from 'react';
import { useInRouterContext, useNavigate } from 'react-router';
import type { CodeRefMap, CodeViewerTarget } from './codeRefs';
import { extractHeadings } from './headings';
import { renderMarkdownTree } from './pipeline';
import {
  RendererActionsContext,
  type InternalLinkHandler,
  type RendererActions,
} from './rendererContext';
import { buildDocument } from './renderTree';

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

function WithRouterNavigation({
  actions,
  children,
}: {
  actions: RendererActions;
  children: ReactNode;
}) {
  const navigate = useNavigate();
  const value = useMemo(
    () => ({ ...actions, navigate: (route: string) => void navigate(route) }),
    [actions, navigate],
  );
  return (
    <RendererActionsContext.Provider value={value}>{children}</RendererActionsContext.Provider>
  );
}

/** A Markdown document as React elements: the whole rendering pipeline. */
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
  const tree = useMemo(() => (content ? renderMarkdownTree(content) : null), [content]);
  const headingIds = useMemo(
    () => new Map(extractHeadings(content).map((h) => [h.line, h.id])),
    [content],
  );
  const canOpenCode = !staticMode && !!onOpenCodeFile;
  const elements = useMemo(
    () =>
      tree
        ? buildDocument(tree, {
            link: { basePath, projectRoot, projectId: activeProjectId, canOpenCode },
            staticMode,
            includeCodeCopyButton,
            codeRefs,
            headingIds,
          })
        : null,
    [
      tree,
      headingIds,
      basePath,
      projectRoot,
      activeProjectId,
      canOpenCode,
      staticMode,
      includeCodeCopyButton,
      codeRefs,
    ],
  );
  const actions = useMemo<RendererActions>(
    () => ({ staticMode, projectId: activeProjectId, onInternalLink, onOpenCodeFile }),
    [staticMode, activeProjectId, onInternalLink, onOpenCodeFile],
  );
  if (!staticMode && inRouter) {
    return <WithRouterNavigation actions={actions}>{elements}</WithRouterNavigation>;
  }
  return (
    <RendererActionsContext.Provider value={actions}>{elements}</RendererActionsContext.Provider>
  );
}
