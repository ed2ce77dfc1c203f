import type { Choice } from '../../changes/merged';
import type { DiskMergeControls } from './useDiskMerge';

const CHOICES: { choice: Choice; label: string }[] = [
  { choice: 'mine', label: 'Keep mine' },
  { choice: 'theirs', label: 'Keep theirs' },
  { choice: 'both', label: 'Keep both' },
];

const shownLines = (lines: string[]) => (lines.length ? lines.join('\n') : '(nothing)');

/** The overlapping changes of a merge, each with the two sides and a choice between them. */
export function MergePanel({ controls }: { controls: DiskMergeControls }) {
  const { merge } = controls;
  if (merge.state !== 'conflicts') return null;
  const conflicts = merge.merge.hunks.filter((h) => h.kind === 'conflict');
  const chosen = conflicts.every((_, i) => merge.choices[i] !== undefined);
  return (
    <section className="merge-panel" aria-label="Overlapping changes">
      <p className="merge-intro">
        Your edits and the version on disk changed the same{' '}
        {conflicts.length === 1 ? 'place' : 'places'}. Choose what to keep for each, then use the
        merged text and save it. Changes elsewhere are merged already.
      </p>
      {conflicts.map((hunk, i) => (
        <div
          key={i}
          className="merge-conflict"
          role="group"
          aria-label={`Conflict ${i + 1} of ${conflicts.length}`}
        >
          <div className="merge-sides">
            <div className="merge-side is-mine">
              <h3>Your edits</h3>
              <pre>{shownLines(hunk.mine)}</pre>
            </div>
            <div className="merge-side is-theirs">
              <h3>On disk</h3>
              <pre>{shownLines(hunk.theirs)}</pre>
            </div>
          </div>
          <div className="merge-choices">
            {CHOICES.map(({ choice, label }) => (
              <button
                key={choice}
                type="button"
                aria-pressed={merge.choices[i] === choice}
                className={merge.choices[i] === choice ? 'is-on' : undefined}
                onClick={() => controls.choose(i, choice)}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
      ))}
      <div className="merge-actions">
        <button type="button" className="merge-apply" disabled={!chosen} onClick={controls.apply}>
          Use the merged text
        </button>
      </div>
    </section>
  );
}
