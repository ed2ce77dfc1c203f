import { Lightbox } from '../blocks/Lightbox';
import { MarkdownRenderer } from './MarkdownRenderer';
import type { InternalLinkHandler } from '../live/dispatch';
import type { CodeRefMap, CodeViewerTarget } from '../parse/codeRefs';
import './markdown.css';
import '../../diagrams/diagrams.css';

// Inline code becomes a link into the code viewer only for references the
// host has resolved.
const NO_CODE_REFS: CodeRefMap = new Map();

export interface MarkdownDocumentProps {
  content: string;
  basePath: string;
  onInternalLink?: InternalLinkHandler;
  projectId: string | null;
  projectRoot: string | null;
  /** Renders off the page's critical path; see `MarkdownRenderer`. */
  deferred?: boolean;
  /** Resolved code references: path as written → project file. */
  codeRefs?: CodeRefMap;
  /** Opens the code viewer; without it source files open like any project file. */
  onOpenCodeFile?: (target: CodeViewerTarget) => void;
}

/** The document view with explicit project values: the styled container and its lightbox. */
export function MarkdownDocument({
  content,
  basePath,
  onInternalLink,
  projectId,
  projectRoot,
  deferred = false,
  codeRefs = NO_CODE_REFS,
  onOpenCodeFile,
}: MarkdownDocumentProps) {
  return (
    <div className="markdown-body">
      <Lightbox>
        {content ? (
          <MarkdownRenderer
            content={content}
            basePath={basePath}
            onInternalLink={onInternalLink}
            activeProjectId={projectId}
            projectRoot={projectRoot}
            codeRefs={codeRefs}
            onOpenCodeFile={onOpenCodeFile}
            deferred={deferred}
          />
        ) : null}
      </Lightbox>
    </div>
  );
}
