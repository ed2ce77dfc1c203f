// What the update progress card shows for a payload of "update-progress".

export interface UpdateProgress {
  phase: string;
  version?: string;
  downloaded?: number;
  total?: number | null;
  ok?: boolean;
}

export interface UpdateCardView {
  title: string;
  detail: string;
  /** 0–100, or null for an indeterminate bar. */
  percent: number | null;
  done: boolean;
}

const KIB = 1024;
const MIB = 1024 * 1024;

export function formatBytes(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) return `${(bytes / KIB).toFixed(0)} KB`;
  return `${(bytes / MIB).toFixed(1)} MB`;
}

export function updateCardView(progress: UpdateProgress): UpdateCardView {
  const product = `Scrivlet ${progress.version ?? ''}`;
  if (progress.phase === 'downloading') {
    const downloaded = progress.downloaded ?? 0;
    const total = progress.total;
    if (!total) {
      return {
        title: `Downloading ${product}`,
        detail: formatBytes(downloaded),
        percent: null,
        done: false,
      };
    }
    const percent = Math.min(100, Math.round((downloaded / total) * 100));
    return {
      title: `Downloading ${product}`,
      detail: `${formatBytes(downloaded)} of ${formatBytes(total)} · ${percent}%`,
      percent,
      done: false,
    };
  }
  if (progress.phase === 'installing') {
    return {
      title: `Installing ${product}`,
      detail: 'This can take a moment. Keep the app open.',
      percent: null,
      done: false,
    };
  }
  return {
    title: `${product} is installed`,
    detail: 'Restart the app to use it.',
    percent: 100,
    done: true,
  };
}

/**
 * The payload to show after `next` arrives: a failed installation hides the
 * card (the host reports the failure itself), anything else replaces it.
 */
export function nextShownProgress(next: UpdateProgress): UpdateProgress | null {
  return next.phase === 'finished' && next.ok === false ? null : next;
}
