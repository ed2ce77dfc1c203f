import { CaseSensitive, FileText, Search, WholeWord } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  locateJumpTarget,
  parseSearchQuery,
  splitHighlights,
  type JumpTarget,
  type SearchItem,
  type SearchQuery,
} from './search';
import { RESULT_LIMIT } from './searchIndex';
import type { SearchIndexState } from './useSearchIndex';
import { revealInList } from './highlight';
import './search.css';

export interface QuickSearchProps {
  open: boolean;
  onClose(): void;
  search: SearchIndexState;
  /** The open document's path. */
  openPath: string;
  /**
   * Opens a result (asking about unsaved edits); answers whether it is now
   * the document shown. `jump` is where in it to go.
   */
  onOpenResult(path: string, jump: JumpTarget | null): Promise<boolean>;
  /** Documents changed on disk since they were last read, marked in the results. */
  changed?: ReadonlySet<string>;
  /** How sizes and times read in this app. */
  formatSize(size: number): string;
  formatModified(lastModified: string): string;
}

const EDITABLE = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

function Highlighted({ text, query }: { text: string; query: SearchQuery | null }) {
  return (
    <>
      {splitHighlights(text, query).map((piece, i) =>
        piece.match ? (
          <mark key={i} className="quick-search-match">
            {piece.text}
          </mark>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

function Toggle({
  pressed,
  label,
  title,
  onToggle,
  children,
}: {
  pressed: boolean;
  label: string;
  title: string;
  onToggle(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="quick-search-toggle"
      aria-pressed={pressed}
      aria-label={label}
      title={title}
      // Keeps the focus in the input.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onToggle}
    >
      {children}
    </button>
  );
}

/** The quick-search overlay: every document of the project, ranked as the query is typed. */
export function QuickSearch({
  open,
  onClose,
  search,
  openPath,
  changed,
  onOpenResult,
  formatSize,
  formatModified,
}: QuickSearchProps) {
  const [typed, setTyped] = useState('');
  const [selected, setSelected] = useState(0);
  // Kept while the page lives, across openings.
  const [exact, setExact] = useState(false);
  const [caseSensitive, setCaseSensitive] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    setTyped('');
    setSelected(0);
  }

  const query = useMemo(
    () => parseSearchQuery(typed, exact, caseSensitive),
    [typed, exact, caseSensitive],
  );
  const { results, total } = useMemo(
    () => (open ? search.index.search(query) : { results: [], total: 0 }),
    [open, search.index, query],
  );
  const selectedIndex = results.length > 0 ? Math.min(selected, results.length - 1) : 0;
  const chosen = results[selectedIndex] ?? null;

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [open]);

  useEffect(() => {
    // Only the list scrolls: the page around it keeps its place.
    if (list.current)
      revealInList(list.current, list.current.querySelector('[aria-selected="true"]'));
  }, [selectedIndex, results]);

  const opening = useRef(false);
  const openResult = async (item: SearchItem | undefined) => {
    if (!item || opening.current) return;
    const jump = query ? locateJumpTarget(item.content, typed, query) : null;
    opening.current = true;
    try {
      if (await onOpenResult(item.path, jump)) onClose();
    } finally {
      opening.current = false;
    }
  };

  const latest = useRef({ results, selectedIndex, openResult, onClose });
  useEffect(() => {
    latest.current = { results, selectedIndex, openResult, onClose };
  });
  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const { results, selectedIndex, openResult, onClose } = latest.current;
      const mod = event.metaKey || event.ctrlKey;
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
        return;
      }
      // By the key's place, so that Alt+C works whatever the layout makes of it.
      if (event.altKey && !mod && (event.code === 'KeyC' || event.code === 'KeyE')) {
        event.preventDefault();
        if (event.code === 'KeyC') setCaseSensitive((on) => !on);
        else setExact((on) => !on);
        setSelected(0);
        return;
      }
      const target = event.target;
      if (target instanceof Element && target !== input.current && target.closest(EDITABLE)) return;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        if (results.length === 0) return;
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setSelected((selectedIndex + step + results.length) % results.length);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        void openResult(results[selectedIndex]?.item);
      }
    };
    // Before the page's own keys: Escape closes this, not full screen.
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [open]);

  if (!open) return null;

  const status = query
    ? `${total >= RESULT_LIMIT ? `${RESULT_LIMIT}+` : total} matches in titles, paths, and content` +
      (exact ? ' · exact' : '') +
      (caseSensitive ? ' · match case' : '')
    : `${search.total} documents indexed`;

  return (
    <div
      className="quick-search-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="quick-search-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Quick search"
      >
        <div className="quick-search-main">
          <div className="quick-search-field">
            <Search size={16} aria-hidden="true" />
            <input
              ref={input}
              type="text"
              value={typed}
              placeholder="Search markdown content, title, or path"
              aria-label="Quick search documents"
              spellCheck={false}
              onChange={(event) => {
                setTyped(event.target.value);
                setSelected(0);
              }}
            />
            <Toggle
              pressed={caseSensitive}
              label="Match case"
              title="Match case (Alt+C)"
              onToggle={() => {
                setCaseSensitive((on) => !on);
                setSelected(0);
              }}
            >
              <CaseSensitive size={15} aria-hidden="true" />
            </Toggle>
            <Toggle
              pressed={exact}
              label="Exact match"
              title="Exact match (Alt+E): whole phrase as typed — off: any word, punctuation ignored"
              onToggle={() => {
                setExact((on) => !on);
                setSelected(0);
              }}
            >
              <WholeWord size={15} aria-hidden="true" />
            </Toggle>
            <kbd className="quick-search-esc">Esc</kbd>
          </div>
          <div className="quick-search-status">
            <span role="status">{status}</span>
            {search.loaded < search.total && (
              <span className="quick-search-reading">
                Reading texts {search.loaded} of {search.total}
              </span>
            )}
            <span className="quick-search-hint">Use arrows + Enter</span>
          </div>
          <div className="quick-search-results" ref={list} role="listbox" aria-label="Documents">
            {results.length === 0 ? (
              <p className="quick-search-empty">No documents match "{typed.trim()}".</p>
            ) : (
              results.map((result, i) => (
                <button
                  key={result.item.path}
                  type="button"
                  role="option"
                  aria-selected={i === selectedIndex}
                  className="quick-search-result"
                  data-path={result.item.path}
                  onMouseMove={() => i !== selectedIndex && setSelected(i)}
                  onClick={() => void openResult(result.item)}
                >
                  <FileText size={16} aria-hidden="true" />
                  <span className="quick-search-result-body">
                    <span className="quick-search-result-title">
                      {result.item.title}
                      {result.item.path === openPath && (
                        <span className="quick-search-badge">Open now</span>
                      )}
                      {changed?.has(result.item.path) && (
                        <span className="quick-search-badge is-changed">Changed</span>
                      )}
                    </span>
                    <span className="quick-search-result-path">{result.item.path}</span>
                    <span className="quick-search-result-location">
                      {result.item.locationLabel}
                    </span>
                    <span className="quick-search-result-snippet">
                      <Highlighted text={result.snippet} query={query} />
                    </span>
                  </span>
                </button>
              ))
            )}
          </div>
        </div>
        <aside className="quick-search-preview">
          <span className="quick-search-label">Quick Search</span>
          {chosen ? (
            <>
              <button
                type="button"
                className="quick-search-preview-title"
                title="Open at the matched text"
                onClick={() => void openResult(chosen.item)}
              >
                {chosen.item.title}
              </button>
              <dl className="quick-search-card">
                <dt>Path</dt>
                <dd>{chosen.item.path}</dd>
                <dt>Folder</dt>
                <dd>{chosen.item.locationLabel}</dd>
                <dt>Size</dt>
                <dd>{chosen.item.size ? formatSize(chosen.item.size) : 'Unknown'}</dd>
                <dt>Updated</dt>
                <dd>
                  {chosen.item.lastModified ? formatModified(chosen.item.lastModified) : 'Unknown'}
                </dd>
              </dl>
              <button
                type="button"
                className="quick-search-card quick-search-matched-card"
                onClick={() => void openResult(chosen.item)}
              >
                <span className="quick-search-card-label">Matched text</span>
                <span>
                  <Highlighted text={chosen.snippet} query={query} />
                </span>
              </button>
            </>
          ) : (
            <>
              <h2 className="quick-search-preview-heading">Jump to any document</h2>
              <p className="quick-search-card">
                Start typing to search inside markdown content, filenames, folders, and full paths.
              </p>
            </>
          )}
          <p className="quick-search-footer">
            Press Enter to open the selected document at the matched text.
          </p>
        </aside>
      </div>
    </div>
  );
}
