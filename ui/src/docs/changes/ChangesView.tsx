import { lazy, Suspense, useEffect, useState } from 'react';
import { changesClient } from '../../changes/client';
import type { BlockChange } from '../../changes/blocks';
import { MarkdownDocument, type InternalLinkHandler } from '../../markdown';
import { useProjects } from '../../shell/useProjects';

// The source view brings the editor's code: it loads when first asked for.
const SourceDiff = lazy(() => import('./SourceDiff'));

export interface ChangesViewProps {
  before: string;
  after: string;
  basePath: string;
  onInternalLink?: InternalLinkHandler;
}

type Shown = 'rendered' | 'source';

/**
 * The changes from `before` to `after`: the rendered document with its
 * removed blocks struck through, its inserted ones marked and its edited
 * paragraphs word by word; or the two sources side by side.
 */
export function ChangesView({ before, after, basePath, onInternalLink }: ChangesViewProps) {
  const [shown, setShown] = useState<Shown>('rendered');
  return (
    <section className="changes-view" aria-label="Changes">
      <div className="changes-tabs" role="group" aria-label="Show the changes as">
        {(['rendered', 'source'] as const).map((kind) => (
          <button
            key={kind}
            type="button"
            aria-pressed={shown === kind}
            className={shown === kind ? 'is-on' : undefined}
            onClick={() => setShown(kind)}
          >
            {kind === 'rendered' ? 'Rendered' : 'Source'}
          </button>
        ))}
      </div>
      {shown === 'rendered' ? (
        <RenderedChanges
          before={before}
          after={after}
          basePath={basePath}
          onInternalLink={onInternalLink}
        />
      ) : (
        <Suspense fallback={<p className="changes-wait">Loading the source view…</p>}>
          <SourceDiff before={before} after={after} />
        </Suspense>
      )}
    </section>
  );
}

function RenderedChanges({ before, after, basePath, onInternalLink }: ChangesViewProps) {
  const { activeProjectId, activeProject } = useProjects();
  const [diff, setDiff] = useState<{ key: string; changes: BlockChange[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const key = `${before.length}:${after.length}:${before.slice(0, 64)}:${after.slice(0, 64)}`;
  useEffect(() => {
    let cancelled = false;
    changesClient()
      .diffBlocks(before, after)
      .then(
        (changes) => !cancelled && setDiff({ key, changes }),
        (reason) => !cancelled && setError(String(reason)),
      );
    return () => {
      cancelled = true;
    };
  }, [before, after, key]);
  if (error) return <p role="alert">The changes could not be compared: {error}</p>;
  if (!diff || diff.key !== key) return <p className="changes-wait">Comparing…</p>;
  const doc = (text: string) => (
    <MarkdownDocument
      content={text}
      basePath={basePath}
      onInternalLink={onInternalLink}
      projectId={activeProjectId || null}
      projectRoot={activeProject?.folderPath ?? null}
    />
  );
  const edits = diff.changes.filter((c) => c.kind !== 'same').length;
  return (
    <div className="changes-rendered">
      <p className="changes-summary" role="status">
        {edits === 0
          ? 'No change in the text (only spacing or line endings differ).'
          : `${edits} ${edits === 1 ? 'place' : 'places'} changed`}
      </p>
      {diff.changes.map((change, i) => {
        switch (change.kind) {
          case 'same':
            return (
              <div key={i} className="changes-same">
                {doc(change.text)}
              </div>
            );
          case 'removed':
            return (
              <del key={i} className="changes-block changes-removed">
                <span className="changes-sr">Removed: </span>
                {doc(change.text)}
              </del>
            );
          case 'inserted':
            return (
              <ins key={i} className="changes-block changes-inserted">
                <span className="changes-sr">Inserted: </span>
                {doc(change.text)}
              </ins>
            );
          default:
            return (
              <div key={i} className={`changes-block changes-edited is-${change.block}`}>
                <span className="changes-sr">Edited: </span>
                <p className="changes-words">
                  {change.words.map((word, w) =>
                    word.kind === 'same' ? (
                      <span key={w}>{word.text}</span>
                    ) : word.kind === 'removed' ? (
                      <del key={w}>{word.text}</del>
                    ) : (
                      <ins key={w}>{word.text}</ins>
                    ),
                  )}
                </p>
              </div>
            );
        }
      })}
    </div>
  );
}
