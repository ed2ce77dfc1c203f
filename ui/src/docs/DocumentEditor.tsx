import { Columns2, Eye, Maximize2, Minimize2, NotebookPen, SquarePen } from 'lucide-react';
import { useDeferredValue, useEffect, useMemo, useRef, type ReactNode } from 'react';
import { MarkdownView, type InternalLinkHandler } from '../markdown';
import { lineCount, modifierLabel } from './workspaceRules';

export type EditorLayout = 'source' | 'split' | 'preview';

const LAYOUTS: { value: EditorLayout; label: string; icon: ReactNode }[] = [
  { value: 'source', label: 'Source', icon: <SquarePen size={13} aria-hidden="true" /> },
  { value: 'split', label: 'Split', icon: <Columns2 size={13} aria-hidden="true" /> },
  { value: 'preview', label: 'Live Preview', icon: <Eye size={13} aria-hidden="true" /> },
];

interface DocumentEditorProps {
  path: string;
  draft: string;
  onDraftChange(text: string): void;
  layout: EditorLayout;
  onLayoutChange(layout: EditorLayout): void;
  fullScreen: boolean;
  onToggleFullScreen(): void;
  onInternalLink: InternalLinkHandler;
}

/** The Markdown source beside its live preview. */
export function DocumentEditor({
  path,
  draft,
  onDraftChange,
  layout,
  onLayoutChange,
  fullScreen,
  onToggleFullScreen,
  onInternalLink,
}: DocumentEditorProps) {
  const textArea = useRef<HTMLTextAreaElement>(null);
  const gutter = useRef<HTMLPreElement>(null);
  // The preview may lag a keystroke behind so that typing in a large document stays fluent.
  const previewText = useDeferredValue(draft);
  const lines = lineCount(draft);
  const numbers = useMemo(() => Array.from({ length: lines }, (_, i) => i + 1).join('\n'), [lines]);

  // On the frame after editing starts, and whenever the layout changes.
  useEffect(() => {
    const frame = requestAnimationFrame(() => textArea.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [layout]);

  const mod = modifierLabel();
  return (
    <div className={`markdown-editor markdown-editor-${layout}`}>
      <div className="markdown-editor-toolbar">
        <div className="markdown-editor-toolbar-left">
          <NotebookPen size={16} aria-hidden="true" />
          <span className="markdown-editor-title">Obsidian-style note editor</span>
          <div className="markdown-editor-layouts" role="group" aria-label="Editor layout">
            {LAYOUTS.map((option) => (
              <button
                key={option.value}
                type="button"
                className="markdown-editor-pill"
                aria-pressed={layout === option.value}
                onClick={() => onLayoutChange(option.value)}
              >
                {option.icon}
                {option.label}
              </button>
            ))}
          </div>
        </div>
        <div className="markdown-editor-toolbar-right">
          <button type="button" className="markdown-editor-pill" onClick={onToggleFullScreen}>
            {fullScreen ? (
              <Minimize2 size={13} aria-hidden="true" />
            ) : (
              <Maximize2 size={13} aria-hidden="true" />
            )}
            {fullScreen ? 'Exit Full Screen' : 'Full Screen'}
          </button>
          <span className="markdown-editor-meta">{lines} lines</span>
          <span className="markdown-editor-meta">
            <kbd>{mod} S</kbd> to save
          </span>
        </div>
      </div>
      <div className="markdown-editor-panes">
        {layout !== 'preview' && (
          <div className="markdown-editor-source">
            <pre className="markdown-editor-gutter" ref={gutter} aria-hidden="true">
              {numbers}
            </pre>
            <textarea
              ref={textArea}
              className="markdown-editor-textarea"
              aria-label={`Markdown source of ${path}`}
              spellCheck={false}
              wrap="off"
              value={draft}
              onChange={(event) => onDraftChange(event.target.value)}
              onScroll={(event) => {
                if (gutter.current) gutter.current.scrollTop = event.currentTarget.scrollTop;
              }}
            />
          </div>
        )}
        {layout !== 'source' && (
          <div className="markdown-editor-preview">
            <div className="markdown-editor-preview-header">
              <span>Rendered note</span>
              <code>{path}</code>
            </div>
            <div className="markdown-editor-preview-body">
              <MarkdownView content={previewText} basePath={path} onInternalLink={onInternalLink} />
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
