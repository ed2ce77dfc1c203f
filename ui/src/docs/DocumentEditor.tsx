import { Columns2, Eye, Maximize2, Minimize2, NotebookPen, SquarePen } from 'lucide-react';
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import type { InternalLinkHandler } from '../markdown';
import { MarkdownView } from './MarkdownView';
import { followSourceLine } from './previewFollow';
import { lineCount, modifierLabel, type CountedText } from './workspaceRules';

// Its own chunk, fetched when editing first starts: reading needs none of it.
const SourceEditor = lazy(() => import('./SourceEditor'));

export type EditorLayout = 'source' | 'split' | 'preview';

const LAYOUTS: { value: EditorLayout; label: string; icon: ReactNode }[] = [
  { value: 'source', label: 'Source', icon: <SquarePen size={13} aria-hidden="true" /> },
  { value: 'split', label: 'Split', icon: <Columns2 size={13} aria-hidden="true" /> },
  { value: 'preview', label: 'Live Preview', icon: <Eye size={13} aria-hidden="true" /> },
];

/**
 * The preview follows the draft once typing has paused this long. Rendering a
 * large document costs far more than a keystroke, so it must not run between
 * keys of a person typing; the preview lags instead.
 */
export const PREVIEW_QUIET_MS = 300;

interface DocumentEditorProps {
  path: string;
  draft: string;
  onDraftChange(text: string): void;
  layout: EditorLayout;
  onLayoutChange(layout: EditorLayout): void;
  fullScreen: boolean;
  onToggleFullScreen(): void;
  onInternalLink: InternalLinkHandler;
  /** Receive the element that holds the rendered preview, and the one that scrolls it. */
  previewContainerRef?(element: HTMLElement | null): void;
  previewScrollerRef?(element: HTMLElement | null): void;
  /** The document map, beside the preview. */
  map?: ReactNode;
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
  previewContainerRef,
  previewScrollerRef,
  map,
}: DocumentEditorProps) {
  const [previewText, setPreviewText] = useState(draft);
  useEffect(() => {
    if (previewText === draft) return;
    const timer = setTimeout(() => setPreviewText(draft), PREVIEW_QUIET_MS);
    return () => clearTimeout(timer);
  }, [draft, previewText]);
  // The same element while the preview's text is unchanged, so that a
  // keystroke does not re-render the rendered document.
  const preview = useMemo(
    () => (
      <MarkdownView
        content={previewText}
        basePath={path}
        onInternalLink={onInternalLink}
        deferred
      />
    ),
    [previewText, path, onInternalLink],
  );

  // Counting the lines of a large draft on every key would cost a scan of the
  // whole text; the source editor knows the count of its own edits.
  const [counted, setCounted] = useState<CountedText>(() => ({
    text: draft,
    lines: lineCount(draft),
  }));
  let lines = counted.lines;
  if (counted.text !== draft) {
    // Set from outside the editor (loaded, reverted or refreshed).
    lines = lineCount(draft);
    setCounted({ text: draft, lines });
  }

  // In split view the preview keeps the part being edited in sight: it moves
  // when the cursor goes to another line, once per frame at most, and is
  // otherwise left where the reader scrolled it.
  const previewScroller = useRef<HTMLDivElement | null>(null);
  const setPreviewScrollerElement = useCallback(
    (element: HTMLDivElement | null) => {
      previewScroller.current = element;
      previewScrollerRef?.(element);
    },
    [previewScrollerRef],
  );
  const follow = useRef({ line: 0, frame: 0 });
  const onCursorLine = (line: number, total: number) => {
    if (layout !== 'split' || line === follow.current.line) return;
    follow.current.line = line;
    cancelAnimationFrame(follow.current.frame);
    follow.current.frame = requestAnimationFrame(() => {
      if (previewScroller.current) followSourceLine(previewScroller.current, line, total);
    });
  };
  useEffect(() => () => cancelAnimationFrame(follow.current.frame), []);

  const mod = modifierLabel();
  return (
    <div className={`markdown-editor markdown-editor-${layout}`}>
      <div className="markdown-editor-toolbar">
        <div className="markdown-editor-toolbar-left">
          <NotebookPen size={16} aria-hidden="true" />
          <span className="markdown-editor-title">Markdown editor</span>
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
            {/* While the editor's chunk loads, the pane shows its frame empty. */}
            <Suspense fallback={null}>
              <SourceEditor
                path={path}
                draft={draft}
                onChange={(text, lines) => {
                  setCounted({ text, lines });
                  onDraftChange(text);
                }}
                focusKey={layout}
                onCursorLine={onCursorLine}
              />
            </Suspense>
          </div>
        )}
        {layout !== 'source' && (
          <div className="markdown-editor-preview">
            <div className="markdown-editor-preview-header">
              <span>Rendered note</span>
              <code>{path}</code>
            </div>
            <div className="markdown-editor-preview-body" ref={setPreviewScrollerElement}>
              <div className="markdown-reading-row">
                <div className="markdown-reading-document" ref={previewContainerRef}>
                  {preview}
                </div>
                {map}
              </div>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
