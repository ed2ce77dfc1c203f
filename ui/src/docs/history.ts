// The documents the reader went through, so that Back and Forward move
// between documents rather than through every route the page visited.

export interface HistoryEntry {
  /** The router's key of the browser history entry. */
  key: string;
  /** The position the router stored in the browser history entry, when known. */
  idx: number | null;
  path: string;
  projectId: string;
}

export interface DocumentHistory {
  entries: HistoryEntry[];
  /** Index of the current entry; −1 when empty. */
  cursor: number;
}

export const HISTORY_STORAGE_KEY = 'scrivlet.docsHistory';
export const HISTORY_LIMIT = 200;
export const EMPTY_HISTORY: DocumentHistory = { entries: [], cursor: -1 };

/** The history after showing `entry`. */
export function recordHistoryEntry(
  history: DocumentHistory,
  entry: HistoryEntry,
  limit = HISTORY_LIMIT,
): DocumentHistory {
  const same = history.entries.findIndex((e) => e.key === entry.key);
  if (same >= 0) return { entries: history.entries, cursor: same };

  const atCursor = history.entries[history.cursor];
  let entries =
    atCursor && atCursor.projectId !== entry.projectId
      ? []
      : history.entries.slice(0, history.cursor + 1);
  // Entries at or past the new position were left behind by a navigation
  // from an earlier point of the browser history.
  if (entry.idx !== null) {
    const idx = entry.idx;
    entries = entries.filter((e) => e.idx === null || e.idx < idx);
  }
  const last = entries[entries.length - 1];
  entries =
    last && last.path === entry.path ? [...entries.slice(0, -1), entry] : [...entries, entry];
  entries = entries.slice(-limit);
  return { entries, cursor: entries.length - 1 };
}

/** How far the browser history must move to reach the entry `step` (−1 or +1) away. */
export function historyTarget(
  history: DocumentHistory,
  step: -1 | 1,
): { entry: HistoryEntry; delta: number } | null {
  const current = history.entries[history.cursor];
  const target = history.entries[history.cursor + step];
  if (!current || !target) return null;
  const delta =
    current.idx !== null && target.idx !== null && current.idx !== target.idx
      ? target.idx - current.idx
      : step;
  return { entry: target, delta };
}

function isEntry(value: unknown): value is HistoryEntry {
  if (typeof value !== 'object' || value === null) return false;
  const e = value as Record<string, unknown>;
  return (
    typeof e.key === 'string' &&
    typeof e.path === 'string' &&
    typeof e.projectId === 'string' &&
    (e.idx === null || e.idx === undefined || Number.isInteger(e.idx))
  );
}

/** The history stored in the session, or the empty one. */
export function parseStoredHistory(text: string | null): DocumentHistory {
  if (!text) return EMPTY_HISTORY;
  try {
    const value = JSON.parse(text) as { entries?: unknown; cursor?: unknown };
    if (!Array.isArray(value.entries) || !Number.isInteger(value.cursor)) return EMPTY_HISTORY;
    const entries = value.entries
      .filter(isEntry)
      .map((e) => ({ key: e.key, idx: e.idx ?? null, path: e.path, projectId: e.projectId }));
    const cursor = Math.min(value.cursor as number, entries.length - 1);
    return { entries, cursor };
  } catch {
    return EMPTY_HISTORY;
  }
}

// One store per page load, shared by every instance of the workspace page.
let store: DocumentHistory | null = null;
const listeners = new Set<() => void>();

export function subscribeHistory(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function currentHistory(): DocumentHistory {
  if (!store) {
    try {
      store = parseStoredHistory(sessionStorage.getItem(HISTORY_STORAGE_KEY));
    } catch {
      store = EMPTY_HISTORY;
    }
  }
  return store;
}

export function storeHistory(history: DocumentHistory): void {
  store = history;
  for (const listener of listeners) listener();
  try {
    sessionStorage.setItem(HISTORY_STORAGE_KEY, JSON.stringify(history));
  } catch {
    // Without session storage the history still lives for this page load.
  }
}
