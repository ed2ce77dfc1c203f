import { useEffect, useState } from 'react';
import { apiFetchJson, apiUrl } from '../bridge';

/**
 * Shown instead of the welcome when the project registry cannot be read:
 * an unreadable registry is not an empty one. The frame's error is only the
 * status, so the host's own reason is asked for once more.
 */
export function RegistryError({ error }: { error: string }) {
  const [reason, setReason] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    void apiFetchJson<{ error?: unknown }>(apiUrl('/api/projects', '')).then(({ ok, value }) => {
      if (current && !ok && typeof value?.error === 'string' && value.error) setReason(value.error);
    });
    return () => {
      current = false;
    };
  }, [error]);
  return (
    <section className="glass-panel markdown-empty-project markdown-welcome" role="alert">
      <span className="markdown-label">Project registry</span>
      <h1>The project registry cannot be read</h1>
      <p>{reason ?? error}</p>
      <p>
        Scrivlet has left the file as it is. Repair it or move it away, then choose View › Reload.
      </p>
    </section>
  );
}
