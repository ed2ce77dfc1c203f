import { MergeView } from '@codemirror/merge';
import { EditorState } from '@codemirror/state';
import { EditorView, lineNumbers } from '@codemirror/view';
import { useEffect, useRef } from 'react';

const appearance = EditorView.theme({
  '&': { backgroundColor: 'transparent', color: 'var(--text-primary)', fontSize: '13px' },
  '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.6' },
  '.cm-gutters': {
    border: 'none',
    backgroundColor: 'var(--editor-gutter-bg)',
    color: 'var(--editor-gutter-text)',
  },
  '&.cm-merge-a .cm-changedLine, .cm-deletedChunk': {
    backgroundColor: 'var(--status-fail-soft)',
  },
  '&.cm-merge-b .cm-changedLine, .cm-insertedLine': {
    backgroundColor: 'var(--status-done-soft)',
  },
  '&.cm-merge-a .cm-changedText': {
    background: 'none',
    textDecoration: 'line-through',
    outline: '1px solid var(--status-fail)',
  },
  '&.cm-merge-b .cm-changedText': {
    background: 'none',
    textDecoration: 'underline',
    outline: '1px solid var(--status-done)',
  },
});

const readOnly = [
  EditorState.readOnly.of(true),
  EditorView.editable.of(false),
  // Tab moves on rather than staying in a text that cannot be typed in.
  EditorView.contentAttributes.of({ tabindex: '0' }),
  lineNumbers(),
  EditorView.lineWrapping,
  appearance,
];

/** The two sources side by side, read-only, the earlier on the left. */
export default function SourceDiff({ before, after }: { before: string; after: string }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!host.current) return;
    const view = new MergeView({
      a: {
        doc: before,
        extensions: [
          ...readOnly,
          EditorView.contentAttributes.of({ 'aria-label': 'Earlier version' }),
        ],
      },
      b: {
        doc: after,
        extensions: [
          ...readOnly,
          EditorView.contentAttributes.of({ 'aria-label': 'Version on disk' }),
        ],
      },
      parent: host.current,
      gutter: true,
      collapseUnchanged: { margin: 3, minSize: 8 },
    });
    return () => view.destroy();
  }, [before, after]);
  return (
    <div className="changes-source">
      <div className="changes-source-heads" aria-hidden="true">
        <span>Before</span>
        <span>Now</span>
      </div>
      <div ref={host} />
    </div>
  );
}
