import { useProjects } from '../shell/useProjects';
import { MarkdownDocument, type InternalLinkHandler } from '../markdown';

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

/** The document view of the active project. */
export function MarkdownView({ content, basePath, onInternalLink, deferred }: MarkdownViewProps) {
  const { activeProjectId, activeProject } = useProjects();
  return (
    <MarkdownDocument
      content={content}
      basePath={basePath}
      onInternalLink={onInternalLink}
      projectId={activeProjectId || null}
      projectRoot={activeProject?.folderPath ?? null}
      deferred={deferred}
    />
  );
}
