import { Suspense, useCallback, useMemo, useState } from 'react';
import { CodeViewer, useResolvedCodeRefs } from '../code';
import { useProjects } from '../shell/useProjects';
import {
  collectCodeRefs,
  MarkdownDocument,
  type CodeViewerTarget,
  type InternalLinkHandler,
} from '../markdown';

export interface MarkdownViewProps {
  /** The document's Markdown; nothing is rendered when it is empty. */
  content: string;
  /** Project-relative path of the document. */
  basePath: string;
  /** Follows a link to another document; without it the view navigates to the document's route. */
  onInternalLink?: InternalLinkHandler;
  /** Renders off the page's critical path (the editor's live preview). */
  deferred?: boolean;
}

/** The document view of the active project, with its code references and code viewer. */
export function MarkdownView({ content, basePath, onInternalLink, deferred }: MarkdownViewProps) {
  const { activeProjectId, activeProject } = useProjects();
  const projectId = activeProjectId || null;
  const refs = useMemo(() => collectCodeRefs(content), [content]);
  const codeRefs = useResolvedCodeRefs(refs, basePath, projectId, projectId !== null);
  const [target, setTarget] = useState<CodeViewerTarget | null>(null);
  const close = useCallback(() => setTarget(null), []);
  return (
    <>
      <MarkdownDocument
        content={content}
        basePath={basePath}
        onInternalLink={onInternalLink}
        projectId={projectId}
        projectRoot={activeProject?.folderPath ?? null}
        deferred={deferred}
        codeRefs={codeRefs}
        onOpenCodeFile={setTarget}
      />
      {target ? (
        <Suspense fallback={null}>
          <CodeViewer target={target} projectId={projectId} onClose={close} />
        </Suspense>
      ) : null}
    </>
  );
}
