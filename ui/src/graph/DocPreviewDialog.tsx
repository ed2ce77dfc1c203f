import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useSearchParams } from 'react-router';
import { apiFetch, markdownFileApiUrl } from '../bridge';
import { MarkdownDocument } from '../markdown';
import { useProjects } from '../shell/useProjects';

const FOCUSABLE = 'a[href], button, textarea, input, select, [tabindex]:not([tabindex="-1"])';

/** What Tab may reach inside `root`, in document order. */
function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      !(el as HTMLButtonElement).disabled &&
      el.tabIndex !== -1 &&
      !el.hidden &&
      el.getClientRects().length > 0,
  );
}

type Load =
  | { state: 'loading' }
  | { state: 'error'; message: string; path: string }
  | { state: 'ready'; content: string; path: string };

export interface DocPreviewDialogProps {
  filePath: string;
  onClose(): void;
}

/** A document of the active project in a modal, browsable through its links. */
export function DocPreviewDialog({ filePath, onClose }: DocPreviewDialogProps) {
  const { activeProjectId, activeProject } = useProjects();
  const [shownPath, setShownPath] = useState(filePath);
  const [answer, setAnswer] = useState<Load>({ state: 'loading' });
  const [searchParams, setSearchParams] = useSearchParams();
  const load: Load =
    answer.state !== 'loading' && answer.path === shownPath ? answer : { state: 'loading' };
  const dialogRef = useRef<HTMLDivElement>(null);
  const docParam = searchParams.get('doc');
  const pushed = useRef(false);

  const [openedWith, setOpenedWith] = useState(filePath);
  if (openedWith !== filePath) {
    setOpenedWith(filePath);
    setShownPath(filePath);
  }

  useEffect(() => {
    let current = true;
    apiFetch(markdownFileApiUrl(shownPath, activeProjectId || null))
      .then(async (response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}: ${response.statusText}`);
        const file = (await response.json()) as { content?: string } | null;
        if (current) setAnswer({ state: 'ready', content: file?.content ?? '', path: shownPath });
      })
      .catch((reason: unknown) => {
        if (current) {
          setAnswer({
            state: 'error',
            message: reason instanceof Error ? reason.message : String(reason),
            path: shownPath,
          });
        }
      });
    return () => {
      current = false;
    };
  }, [shownPath, activeProjectId]);

  // The router's setter changes with every URL change; the effects below
  // must run on a change of the shown path only, or one would undo the other.
  const setParams = useRef(setSearchParams);
  useEffect(() => {
    setParams.current = setSearchParams;
  }, [setSearchParams]);
  const docParamNow = useRef(docParam);
  useEffect(() => {
    docParamNow.current = docParam;
  }, [docParam]);

  // The URL names the shown document, so a reload or a copied link reopens it.
  useEffect(() => {
    if (docParamNow.current !== shownPath) {
      pushed.current = true;
      setParams.current((params) => {
        const next = new URLSearchParams(params);
        next.set('doc', shownPath);
        return next;
      });
    }
    return () => {
      if (!pushed.current) return;
      pushed.current = false;
      setParams.current(
        (params) => {
          const next = new URLSearchParams(params);
          next.delete('doc');
          return next;
        },
        { replace: true },
      );
    };
  }, [shownPath]);

  useEffect(() => {
    dialogRef.current?.focus();
  }, []);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLDivElement>) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
        return;
      }
      if (event.key !== 'Tab' || !dialogRef.current) return;
      const items = focusableIn(dialogRef.current);
      event.preventDefault();
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? at <= 0
          ? items.length - 1
          : at - 1
        : at === -1 || at === items.length - 1
          ? 0
          : at + 1;
      items[next].focus();
    },
    [onClose],
  );

  return (
    <div className="doc-preview-layer">
      <div className="doc-preview-backdrop" onClick={onClose} />
      <div
        ref={dialogRef}
        className="doc-preview-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={`Document ${filePath}`}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <div className="doc-preview-header">
          <span className="doc-preview-path">{filePath}</span>
          <button type="button" className="doc-preview-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="doc-preview-body" data-path={shownPath}>
          {load.state === 'loading' ? (
            <div className="doc-preview-spinner" role="status" aria-label="Loading" />
          ) : load.state === 'error' ? (
            <p className="doc-preview-error">Error loading file: {load.message}</p>
          ) : (
            <MarkdownDocument
              content={load.content}
              basePath={shownPath}
              onInternalLink={(path) => setShownPath(path)}
              projectId={activeProjectId || null}
              projectRoot={activeProject?.folderPath ?? null}
            />
          )}
        </div>
      </div>
    </div>
  );
}
