import { CircleCheck, Download, LoaderCircle } from 'lucide-react';
import { updateCardView, type UpdateProgress } from './updateProgress';

export function UpdateProgressToast({ progress }: { progress: UpdateProgress }) {
  const view = updateCardView(progress);
  const installing = progress.phase === 'installing';
  const Icon = view.done ? CircleCheck : installing ? LoaderCircle : Download;
  const indeterminate = view.percent === null;
  return (
    <div
      className={`update-progress${view.done ? ' update-progress-done' : ''}`}
      role="status"
      aria-live="polite"
      data-phase={progress.phase}
    >
      <div className="update-progress-head">
        <Icon
          className={`update-progress-icon${installing ? ' update-progress-spin' : ''}`}
          size={18}
          aria-hidden="true"
        />
        <div className="update-progress-title">{view.title}</div>
      </div>
      <div
        className={`update-progress-track${indeterminate ? ' update-progress-indeterminate' : ''}`}
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={indeterminate ? undefined : view.percent!}
      >
        <div
          className="update-progress-bar"
          style={indeterminate ? undefined : { width: `${view.percent}%` }}
        />
      </div>
      <div className="update-progress-detail">{view.detail}</div>
    </div>
  );
}
