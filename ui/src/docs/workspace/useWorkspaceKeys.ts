// The workspace's keys and full-screen modes: Ctrl/Cmd+S saves while
// editing, Escape leaves full screen (the editor's first), and Alt+arrows or
// Cmd+[ and ] move through the history unless the key goes to a field.

import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';

export interface FullScreen {
  /** The document alone, for reading. */
  reading: boolean;
  /** The editor alone. */
  editor: boolean;
  setReading: Dispatch<SetStateAction<boolean>>;
  setEditor: Dispatch<SetStateAction<boolean>>;
}

/** The full-screen modes, shown by classes of the page's body. */
export function useFullScreen(): FullScreen {
  const [reading, setReading] = useState(false);
  const [editor, setEditor] = useState(false);
  useEffect(() => {
    document.body.classList.toggle('markdown-view-fullscreen', reading);
    document.body.classList.toggle('markdown-editor-fullscreen', editor);
    return () => {
      document.body.classList.remove('markdown-view-fullscreen', 'markdown-editor-fullscreen');
    };
  }, [reading, editor]);
  return { reading, editor, setReading, setEditor };
}

const EDITABLE = '[contenteditable]:not([contenteditable="false"])';

/** True when the key went to a field where the history keys must type instead. */
function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    // From the attribute: `isContentEditable` would bring the page's style
    // up to date first, on every key typed into the editor.
    target.closest(EDITABLE) !== null
  );
}

export interface WorkspaceKeysOptions {
  editing: boolean;
  fullScreen: FullScreen;
  save(): Promise<void>;
  moveInHistory(step: -1 | 1): Promise<void>;
}

/** Handles the workspace's keys on the window; subscribed once, reading the latest state. */
export function useWorkspaceKeys(options: WorkspaceKeysOptions): void {
  const keys = useRef(options);
  useEffect(() => {
    keys.current = options;
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { editing, fullScreen, save, moveInHistory } = keys.current;
      const mod = event.metaKey || event.ctrlKey;
      if (mod && !event.altKey && event.key.toLowerCase() === 's') {
        if (!editing) return;
        // Also keeps the web view's own save from running.
        event.preventDefault();
        void save();
        return;
      }
      if (event.key === 'Escape') {
        if (event.defaultPrevented) return;
        if (fullScreen.editor) fullScreen.setEditor(false);
        else if (fullScreen.reading) fullScreen.setReading(false);
        return;
      }
      if (event.defaultPrevented || isTypingTarget(event.target)) return;
      const back =
        (event.altKey && !mod && event.key === 'ArrowLeft') ||
        (event.metaKey && !event.altKey && event.key === '[');
      const forward =
        (event.altKey && !mod && event.key === 'ArrowRight') ||
        (event.metaKey && !event.altKey && event.key === ']');
      if (!back && !forward) return;
      event.preventDefault();
      void moveInHistory(back ? -1 : 1);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
