import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import type { FindState } from './useFindInDocument';
import { revealInList } from './highlight';
import './search.css';

/** The find box of the document map: the query, the count, previous and next, and the list. */
export function FindInDocument({ find }: { find: FindState }) {
  const { query, setQuery, matches, active, setActive, step, inputRef } = find;
  const blank = query.trim() === '';
  const count = matches.length;
  const list = useRef<HTMLOListElement>(null);
  useEffect(() => {
    // Only the list scrolls: the page around it keeps its place.
    if (list.current)
      revealInList(list.current, list.current.querySelector('[aria-current="true"]'));
  }, [active, matches]);

  return (
    <section className="doc-find" aria-label="Find in document">
      <span className="doc-find-label">Find in document</span>
      <div className="doc-find-field">
        <Search size={14} aria-hidden="true" />
        <input
          ref={inputRef}
          type="text"
          value={query}
          placeholder="Keyword or phrase"
          aria-label="Find in document"
          spellCheck={false}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            step(event.shiftKey ? -1 : 1);
          }}
        />
        {!blank && (
          <button
            type="button"
            className="doc-find-clear"
            aria-label="Clear document search"
            onClick={() => {
              setQuery('');
              inputRef.current?.focus();
            }}
          >
            <X size={13} aria-hidden="true" />
          </button>
        )}
      </div>
      <div className="doc-find-bar">
        <span className="doc-find-status" role="status">
          {blank
            ? 'Type to highlight matches in this file.'
            : count === 0
              ? 'No matches in this document.'
              : `${active + 1} of ${count} matches`}
        </span>
        <button
          type="button"
          className="doc-find-step"
          aria-label="Previous match"
          title="Previous match"
          disabled={count === 0}
          onClick={() => step(-1)}
        >
          <ChevronUp size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className="doc-find-step"
          aria-label="Next match"
          title="Next match"
          disabled={count === 0}
          onClick={() => step(1)}
        >
          <ChevronDown size={14} aria-hidden="true" />
        </button>
      </div>
      {!blank &&
        (count === 0 ? (
          <p className="doc-find-empty">Try a different word or phrase.</p>
        ) : (
          <ol className="doc-find-list" ref={list}>
            {matches.map((match, i) => (
              <li key={match.key}>
                <button type="button" aria-current={i === active} onClick={() => setActive(i)}>
                  <span className="doc-find-line">Line {match.lineNumber}</span>
                  <span className="doc-find-snippet">{match.snippet}</span>
                </button>
              </li>
            ))}
          </ol>
        ))}
    </section>
  );
}
