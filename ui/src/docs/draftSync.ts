import {
  Annotation,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type TransactionSpec,
} from '@codemirror/state';

/** Marks the transactions that bring the workspace's draft into the editor. */
export const fromWorkspace = Annotation.define<boolean>();

/** The part of `current` to replace to get `next`, or null when they are equal. */
export function replacement(
  current: string,
  next: string,
): { from: number; to: number; insert: string } | null {
  if (current === next) return null;
  const shorter = Math.min(current.length, next.length);
  let start = 0;
  while (start < shorter && current.charCodeAt(start) === next.charCodeAt(start)) start++;
  // A change must not begin or end inside a surrogate pair.
  if (start > 0 && isHighSurrogate(current.charCodeAt(start - 1))) start--;
  let end = 0;
  while (
    end < shorter - start &&
    current.charCodeAt(current.length - 1 - end) === next.charCodeAt(next.length - 1 - end)
  ) {
    end++;
  }
  if (end > 0 && isLowSurrogate(current.charCodeAt(current.length - end))) end--;
  return { from: start, to: current.length - end, insert: next.slice(start, next.length - end) };
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/**
 * The transaction that makes the editor show `draft`, set from outside (a
 * version loaded from disk, a save): only the part that differs is replaced,
 * so the caret and the scroll position survive a small rewrite; it is left
 * out of the undo history, so that undo never brings back what the disk
 * replaced.
 */
export function showDraft(state: EditorState, draft: string): TransactionSpec | null {
  const change: ChangeSpec | null = replacement(state.doc.toString(), draft);
  if (!change) return null;
  return {
    changes: change,
    annotations: [fromWorkspace.of(true), Transaction.addToHistory.of(false)],
  };
}

/**
 * Tells the editor's own texts, coming back as the workspace's draft, from
 * drafts set from outside. The workspace may render with a text the editor
 * reported a few keys ago (its updates are batched and can commit late), and
 * such a text must not be put back into the editor: that would undo the
 * keys typed since.
 */
export class DraftEcho {
  /** Texts the editor reported, oldest first, from the last one the workspace showed. */
  private reported: string[];

  constructor(text: string) {
    this.reported = [text];
  }

  /** The editor changed its text to `text` and reports it to the workspace. */
  report(text: string): void {
    this.reported.push(text);
    // Bounds the memory held should the workspace stop rendering drafts.
    if (this.reported.length > MAX_REPORTED) this.reported.splice(1, 1);
  }

  /** Whether the workspace's `draft` comes from outside and must replace the editor's text. */
  isOutside(draft: string): boolean {
    const at = this.reported.lastIndexOf(draft);
    if (at >= 0) {
      this.reported.splice(0, at);
      return false;
    }
    this.reported = [draft];
    return true;
  }
}

const MAX_REPORTED = 64;
