import { Copy } from 'lucide-react';
import { useEffect, useState } from 'react';

const COPIED_FOR_MS = 1500;

/** Copies a code block's text to the clipboard. */
export function CopyCodeButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
    } catch {
      // A refused write leaves the button as it was.
    }
  };

  return (
    <button
      type="button"
      className={`md-copy-code${copied ? ' is-copied' : ''}`}
      title="Copy code"
      onClick={() => void copy()}
    >
      {copied ? (
        'Copied!'
      ) : (
        <>
          <Copy size={11} aria-hidden="true" /> Copy
        </>
      )}
    </button>
  );
}
