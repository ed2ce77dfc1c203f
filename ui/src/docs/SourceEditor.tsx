import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { Compartment, EditorState } from '@codemirror/state';
import { EditorView, gutters, keymap, lineNumbers } from '@codemirror/view';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { DraftEcho, fromWorkspace, showDraft } from './draftSync';

export interface SourceEditorProps {
  path: string;
  draft: string;
  /** Every change made in the editor, with the number of lines of the new text. */
  onChange(text: string, lines: number): void;
  /** The editor takes the focus when it starts and whenever this changes. */
  focusKey: string;
  /** The line of the cursor (1-based) and the number of lines, whenever either changes. */
  onCursorLine?(line: number, lines: number): void;
}

/**
 * The app's variables carry the colours, so every theme applies without the
 * editor knowing which one is on. The 12-pixel line numbers keep to the
 * 13-pixel text's line height so that they stay level with their lines.
 */
const appearance = EditorView.theme({
  '&': {
    flex: '1',
    minWidth: '0',
    height: '100%',
    backgroundColor: 'transparent',
    color: 'var(--text-primary)',
    fontSize: '13px',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': {
    fontFamily: 'var(--font-mono)',
    lineHeight: 'calc(13px * 1.7)',
    // The source is shown as typed: "<!--" or "=>" must not turn into arrows.
    fontVariantLigatures: 'none',
    fontFeatureSettings: '"liga" 0, "calt" 0',
  },
  '.cm-content': {
    padding: '20px 0',
    caretColor: 'var(--accent)',
  },
  '.cm-line': { padding: '0 20px 0 14px' },
  '.cm-gutters': {
    border: 'none',
    backgroundColor: 'var(--editor-gutter-bg)',
    color: 'var(--editor-gutter-text)',
    fontSize: '12px',
    userSelect: 'none',
    WebkitUserSelect: 'none',
  },
  '.cm-lineNumbers .cm-gutterElement': {
    boxSizing: 'border-box',
    minWidth: '56px',
    padding: '0 10px 0 0',
    textAlign: 'right',
  },
});

// Escape is left to the workspace, which leaves full screen with it.
const keys = keymap.of([
  ...defaultKeymap.filter((binding) => binding.key !== 'Escape'),
  ...historyKeymap,
]);

const label = (path: string) =>
  EditorView.contentAttributes.of({ 'aria-label': `Markdown source of ${path}` });

/**
 * The Markdown source in a virtualised editor: only the lines in view are
 * laid out, so a keystroke costs the same in a large document as in a small
 * one (a text area lays out its whole text on every change).
 */
export default function SourceEditor({
  path,
  draft,
  onChange,
  focusKey,
  onCursorLine,
}: SourceEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<{ view: EditorView; echo: DraftEcho; labelled: Compartment } | null>(null);
  const changed = useRef(onChange);
  const cursorMoved = useRef(onCursorLine);
  useLayoutEffect(() => {
    changed.current = onChange;
    cursorMoved.current = onCursorLine;
  });
  const started = useRef({ draft, path });

  useLayoutEffect(() => {
    const { draft, path } = started.current;
    const echo = new DraftEcho(draft);
    const labelled = new Compartment();
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: draft,
        extensions: [
          // Line feeds only: a carriage return stays in the text as it was
          // read, and the line count is that of the draft.
          EditorState.lineSeparator.of('\n'),
          EditorState.tabSize.of(2),
          lineNumbers(),
          // A gutter that sticks to the left edge is not repainted once the
          // editor scrolls sideways in this web view: the numbers vanish. Long
          // lines wrap instead, so the text never scrolls sideways and the
          // numbers stay beside it.
          gutters({ fixed: false }),
          EditorView.lineWrapping,
          history(),
          keys,
          appearance,
          labelled.of(label(path)),
          EditorView.contentAttributes.of({
            class: 'markdown-editor-textarea',
            spellcheck: 'false',
            autocorrect: 'off',
            autocapitalize: 'off',
          }),
          EditorView.updateListener.of((update) => {
            if (update.selectionSet || update.docChanged) {
              const { doc, selection } = update.state;
              cursorMoved.current?.(doc.lineAt(selection.main.head).number, doc.lines);
            }
            if (!update.transactions.some((tr) => tr.docChanged && !tr.annotation(fromWorkspace))) {
              return;
            }
            const text = update.state.doc.toString();
            echo.report(text);
            changed.current(text, update.state.doc.lines);
          }),
        ],
      }),
    });
    editor.current = { view, echo, labelled };
    return () => {
      editor.current = null;
      view.destroy();
    };
  }, []);

  // A layout effect: it runs in the same task as the render it follows, so
  // no key can slip in between and be overwritten by an older draft.
  useLayoutEffect(() => {
    const current = editor.current;
    if (!current || !current.echo.isOutside(draft)) return;
    const spec = showDraft(current.view.state, draft);
    if (spec) current.view.dispatch(spec);
  }, [draft]);

  useLayoutEffect(() => {
    const current = editor.current;
    current?.view.dispatch({ effects: current.labelled.reconfigure(label(path)) });
  }, [path]);

  // On the frame after the editor starts, and whenever the layout changes.
  useEffect(() => {
    const frame = requestAnimationFrame(() => editor.current?.view.focus());
    return () => cancelAnimationFrame(frame);
  }, [focusKey]);

  return <div className="markdown-editor-code" ref={host} />;
}
