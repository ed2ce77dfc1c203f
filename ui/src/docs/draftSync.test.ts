import { history, undo } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { DraftEcho, fromWorkspace, replacement, showDraft } from './draftSync';

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe('replacement', () => {
  it.each([
    ['an insertion inside', 'one two', 'one and two', { from: 4, to: 4, insert: 'and ' }],
    ['a deletion', 'one and two', 'one two', { from: 4, to: 8, insert: '' }],
    ['a whole new text', 'abc', 'xyz', { from: 0, to: 3, insert: 'xyz' }],
    ['a run of equal characters', 'aaa', 'aaaa', { from: 3, to: 3, insert: 'a' }],
    ['text emptied', 'abc', '', { from: 0, to: 3, insert: '' }],
    ['a changed emoji', 'a\u{1F600}b', 'a\u{1F603}b', { from: 1, to: 3, insert: '\u{1F603}' }],
    [
      'an emoji with the same low half',
      'a\u{1F600}',
      'a\u{1F200}',
      { from: 1, to: 3, insert: '\u{1F200}' },
    ],
  ])('covers %s', (_, current, next, expected) => {
    const change = replacement(current, next);
    expect(change).toEqual(expected);
    const { from, to, insert } = change!;
    expect(current.slice(0, from) + insert + current.slice(to)).toBe(next);
    // Neither end of the change splits a surrogate pair.
    for (const text of [current.slice(0, from), current.slice(to), insert]) {
      expect(text).not.toMatch(LONE_SURROGATE);
    }
  });

  it('is null for equal texts', () => {
    expect(replacement('same', 'same')).toBeNull();
  });
});

describe('showDraft', () => {
  const typed = (state: EditorState, at: number, text: string) =>
    state.update({ changes: { from: at, insert: text }, selection: { anchor: at + text.length } })
      .state;

  it('replaces only what differs, keeps the caret, and leaves the change out of undo', () => {
    let state = EditorState.create({ doc: 'Intro\n\nBody', extensions: [history()] });
    state = typed(state, 11, ' text');
    const spec = showDraft(state, '# Title\n\nIntro\n\nBody text');
    expect(spec).not.toBeNull();
    const tr = state.update(spec!);
    expect(tr.annotation(fromWorkspace)).toBe(true);
    const changed: [number, number, string][] = [];
    tr.changes.iterChanges((from, to, _f, _t, text) => changed.push([from, to, text.toString()]));
    expect(changed).toEqual([[0, 0, '# Title\n\n']]);
    state = tr.state;
    expect(state.doc.toString()).toBe('# Title\n\nIntro\n\nBody text');
    expect(state.selection.main.head).toBe(state.doc.length);

    // Undo takes back the typing, not the text from outside.
    let undone = state;
    undo({ state, dispatch: (t) => (undone = t.state) });
    expect(undone.doc.toString()).toBe('# Title\n\nIntro\n\nBody');
  });

  it('does nothing when the editor already shows the draft', () => {
    expect(showDraft(EditorState.create({ doc: 'same' }), 'same')).toBeNull();
  });
});

describe('DraftEcho', () => {
  type Step = ['report', string] | ['draft', string, boolean];
  it.each<[string, Step[]]>([
    ['the initial text is its own', [['draft', 'a', false]]],
    [
      'reported texts come back, one render per key',
      [
        ['report', 'ab'],
        ['draft', 'ab', false],
        ['report', 'abc'],
        ['draft', 'abc', false],
      ],
    ],
    [
      'a render that lags behind the keys is not put back',
      [
        ['report', 'ab'],
        ['report', 'abc'],
        ['draft', 'ab', false],
        ['report', 'abcd'],
        ['draft', 'abcd', false],
      ],
    ],
    [
      'a draft from outside replaces the text, and old reports no longer count',
      [
        ['report', 'ab'],
        ['draft', 'ab', false],
        ['draft', 'from disk', true],
        ['draft', 'ab', true],
      ],
    ],
    [
      'a draft from outside equal to the shown text needs no change',
      [
        ['report', 'ab'],
        ['draft', 'ab', false],
        ['draft', 'ab', false],
      ],
    ],
    [
      'a key typed after an outside draft is the editor’s own',
      [
        ['draft', 'disk', true],
        ['report', 'disk!'],
        ['draft', 'disk!', false],
      ],
    ],
  ])('%s', (_, steps) => {
    const echo = new DraftEcho('a');
    for (const step of steps) {
      if (step[0] === 'report') echo.report(step[1]);
      else expect(echo.isOutside(step[1]), step[1]).toBe(step[2]);
    }
  });

  it('still knows the latest report after many keys without a render', () => {
    const echo = new DraftEcho('');
    let text = '';
    for (let i = 0; i < 200; i++) echo.report((text += 'x'));
    expect(echo.isOutside(text)).toBe(false);
    expect(echo.isOutside('')).toBe(true);
  });
});
