import { useMemo } from 'react';
import { tokenizeJson } from './json';

/** JSON text with its keys, strings, numbers and keywords coloured. */
export function JsonHighlighter({ text }: { text: string }) {
  const tokens = useMemo(() => tokenizeJson(text), [text]);
  return (
    <code className="md-json">
      {tokens.map((token, i) =>
        token.kind === 'plain' ? (
          token.text
        ) : (
          <span key={i} className={`md-json-${token.kind}`}>
            {token.text}
          </span>
        ),
      )}
    </code>
  );
}
