// The viewer's one kept preference: whether it opens maximized.

const MAXIMIZED_KEY = 'scrivlet.codeViewer.maximized';

export function readMaximized(): boolean {
  try {
    return localStorage.getItem(MAXIMIZED_KEY) === 'true';
  } catch {
    return false;
  }
}

export function writeMaximized(value: boolean): void {
  try {
    localStorage.setItem(MAXIMIZED_KEY, value ? 'true' : 'false');
  } catch {
    // Without storage the preference lasts as long as the dialog.
  }
}

/** True for a file the table view can show. */
export function isDelimitedPath(path: string): boolean {
  return /\.(csv|tsv)$/i.test(path);
}

/** The ranges as the header's pill writes them: "3, 8-9". */
export function formatRanges(ranges: readonly { first: number; last: number }[]): string {
  return ranges.map((r) => (r.first === r.last ? `${r.first}` : `${r.first}-${r.last}`)).join(', ');
}

/** The scroll offset that shows line `first` with five lines above it. */
export function initialScrollTop(ranges: readonly { first: number }[], rowHeight: number): number {
  if (ranges.length === 0) return 0;
  const s = Math.min(...ranges.map((r) => r.first));
  return Math.max(0, (s - 6) * rowHeight);
}
