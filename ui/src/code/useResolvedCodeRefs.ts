import { useEffect, useMemo, useState } from 'react';
import { apiFetch, apiUrl } from '../bridge';

/** Reference path as written → the project file the host found for it. */
export type ResolvedCodeRefs = ReadonlyMap<string, string>;

const EMPTY: ResolvedCodeRefs = new Map();
// Typing in the editor changes the list at every keystroke: ask once it settles.
const RESOLVE_DELAY_MS = 300;

function sameMap(a: ResolvedCodeRefs, b: ResolvedCodeRefs): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (b.get(k) !== v) return false;
  return true;
}

/** Asks the host which of `refs` name files of the project. */
export async function resolveCodeRefs(
  refs: readonly string[],
  basePath: string,
  projectId: string | null,
): Promise<ResolvedCodeRefs> {
  try {
    const response = await apiFetch(apiUrl('/api/code-files/resolve', projectId), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ from: basePath || '', refs }),
    });
    const body = response.ok ? ((await response.json()) as { resolved?: unknown }) : null;
    const resolved = body?.resolved;
    const map = new Map<string, string>();
    if (resolved && typeof resolved === 'object') {
      for (const [ref, path] of Object.entries(resolved)) {
        if (typeof path === 'string' && path) map.set(ref, path);
      }
    }
    return map;
  } catch {
    return new Map();
  }
}

/**
 * The resolved references of a document's inline code (`refs` as
 * `collectCodeRefs` gives them). Until an answer arrives the previous map
 * stays; an answer for an outdated list, document or project is dropped.
 */
export function useResolvedCodeRefs(
  refs: readonly string[],
  basePath: string,
  projectId: string | null,
  enabled: boolean,
): ResolvedCodeRefs {
  const [resolved, setResolved] = useState<ResolvedCodeRefs>(EMPTY);
  const key = refs.join('\n');
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the joined text is the identity of the list
  const list = useMemo(() => refs, [key]);
  const empty = !enabled || list.length === 0;
  useEffect(() => {
    if (empty) return;
    let current = true;
    const timer = setTimeout(() => {
      void resolveCodeRefs(list, basePath, projectId).then((map) => {
        if (current) setResolved((old) => (sameMap(old, map) ? old : map));
      });
    }, RESOLVE_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [empty, list, basePath, projectId]);
  return empty ? EMPTY : resolved;
}
