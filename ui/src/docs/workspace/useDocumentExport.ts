// The open document's export and desktop actions: saving it as one HTML
// file, printing it, opening it in the system's editor and showing it in the
// file manager. The export's code loads with the first press of a button.

import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeDesktopCommand } from '../../bridge';
import { documentRoute } from '../../markdown';

export type ExportBusy = 'html' | 'print' | null;

export interface DocumentExport {
  busy: ExportBusy;
  /** The last export's failure, without the "Export failed: " before it. */
  error: string | null;
  /** "Saved to <path>" after a download the host wrote. */
  notice: string | null;
  /** The last shell action's failure, without "Could not open the file: ". */
  shellError: string | null;
  downloadHtml(): Promise<void>;
  print(): Promise<void>;
  openInEditor(): Promise<void>;
  showInFolder(): Promise<void>;
}

export interface ExportSubject {
  projectId: string;
  projectRoot: string | null | undefined;
  path: string;
  name: string | null;
  /** The saved text, never the draft. */
  content: string;
  theme: string;
}

/** The reveal button's label (and tooltip), after the platform's file manager. */
export function revealLabel(
  platform = typeof navigator === 'undefined' ? '' : navigator.platform,
): string {
  if (/mac/i.test(platform)) return 'Reveal in Finder';
  if (/win/i.test(platform)) return 'Show in Explorer';
  return 'Show in Folder';
}

export function useDocumentExport(subject: ExportSubject): DocumentExport {
  const [busy, setBusy] = useState<ExportBusy>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [shellError, setShellError] = useState<string | null>(null);
  // Read when a button is pressed: the request is what the page shows then.
  const current = useRef(subject);
  useEffect(() => {
    current.current = subject;
  });
  const documentKey = `${subject.projectId}\u0000${subject.path}`;
  const [shownKey, setShownKey] = useState(documentKey);
  if (shownKey !== documentKey) {
    // Another document: the last one's messages are not about it.
    setShownKey(documentKey);
    setError(null);
    setNotice(null);
    setShellError(null);
  }

  // One export at a time: a second press before the state shows it waits for nothing.
  const running = useRef(false);
  const run = useCallback(async (kind: 'html' | 'print') => {
    if (running.current) return;
    running.current = true;
    setError(null);
    setBusy(kind);
    // Taken at the press: an export started before a change on disk exports
    // the text as it was.
    const s = current.current;
    const sourceUrl = new URL(documentRoute(s.path), window.location.href).href;
    try {
      const actions = await import('../../export');
      const request = actions.buildExportRequest({
        projectId: s.projectId,
        projectRoot: s.projectRoot,
        path: s.path,
        name: s.name,
        content: s.content,
        sourceUrl,
        theme: actions.readExportTheme(),
      });
      if (kind === 'html') {
        setNotice(null);
        const path = await actions.downloadExport(request, s.theme);
        if (path) setNotice(`Saved to ${path}`);
      } else {
        await actions.printExport(request, s.theme);
      }
    } catch (reason) {
      setError(reason instanceof Error ? reason.message : String(reason));
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);

  const shell = useCallback(async (command: string) => {
    setShellError(null);
    const s = current.current;
    try {
      await invokeDesktopCommand(command, { projectId: s.projectId || null, path: s.path });
    } catch (reason) {
      setShellError(reason instanceof Error ? reason.message : String(reason));
    }
  }, []);

  return {
    busy,
    error,
    notice,
    shellError,
    downloadHtml: () => run('html'),
    print: () => run('print'),
    openInEditor: () => shell('open_markdown_file_externally'),
    showInFolder: () => shell('reveal_markdown_file'),
  };
}
