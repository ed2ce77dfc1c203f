import { useCallback, useEffect, useState } from 'react';
import { apiFetchJson, apiUrl } from '../bridge';
import { useProjects } from '../shell/useProjects';
import { EMPTY_GRAPH, type DocGraphData } from './graphModel';

export interface DocGraphLoad {
  data: DocGraphData;
  loading: boolean;
  error: string | null;
  retry(): void;
}

interface Answer {
  key: string;
  data: DocGraphData;
  error: string | null;
}

/** The graph of the active project's documents, loaded again when the project changes. */
export function useDocGraph(): DocGraphLoad {
  const { activeProjectId, loading: projectsLoading } = useProjects();
  const [attempt, setAttempt] = useState(0);
  const [answer, setAnswer] = useState<Answer | null>(null);
  // An answer counts only for the project and attempt it was asked for.
  const key = `${attempt}:${activeProjectId}`;

  useEffect(() => {
    if (projectsLoading || !activeProjectId) return;
    let current = true;
    apiFetchJson<DocGraphData>(apiUrl('/api/doc-graph', activeProjectId)).then(
      (reply) => {
        if (!current) return;
        setAnswer(
          reply.ok
            ? { key, data: reply.value ?? EMPTY_GRAPH, error: null }
            : { key, data: EMPTY_GRAPH, error: `HTTP ${reply.status}` },
        );
      },
      (reason: unknown) => {
        if (!current) return;
        const error = reason instanceof Error ? reason.message : String(reason);
        setAnswer({ key, data: EMPTY_GRAPH, error });
      },
    );
    return () => {
      current = false;
    };
  }, [activeProjectId, projectsLoading, key]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  if (projectsLoading) return { data: EMPTY_GRAPH, loading: true, error: null, retry };
  if (!activeProjectId) return { data: EMPTY_GRAPH, loading: false, error: null, retry };
  if (answer?.key !== key)
    return { data: answer?.data ?? EMPTY_GRAPH, loading: true, error: null, retry };
  return { data: answer.data, loading: false, error: answer.error, retry };
}
