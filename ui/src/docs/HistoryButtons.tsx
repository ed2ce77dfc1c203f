import { ArrowLeft, ArrowRight } from 'lucide-react';
import { isApplePlatform } from './workspaceRules';

interface HistoryButtonsProps {
  backPath: string | null;
  forwardPath: string | null;
  onBack(): void;
  onForward(): void;
}

/** Back and Forward through the documents of this session. */
export function HistoryButtons({ backPath, forwardPath, onBack, onForward }: HistoryButtonsProps) {
  const apple = isApplePlatform();
  const backKey = apple ? '⌘[' : 'Alt+←';
  const forwardKey = apple ? '⌘]' : 'Alt+→';
  return (
    <div className="markdown-history" role="group" aria-label="Document history">
      <button
        type="button"
        className="markdown-history-button"
        disabled={backPath === null}
        aria-label={backPath === null ? 'Back' : `Back to ${backPath}`}
        title={backPath === null ? 'No previous document' : `Back to ${backPath} (${backKey})`}
        onClick={onBack}
      >
        <ArrowLeft size={16} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="markdown-history-button"
        disabled={forwardPath === null}
        aria-label={forwardPath === null ? 'Forward' : `Forward to ${forwardPath}`}
        title={
          forwardPath === null ? 'No next document' : `Forward to ${forwardPath} (${forwardKey})`
        }
        onClick={onForward}
      >
        <ArrowRight size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
