import { useMemo, type ReactNode } from 'react';
import { CopyCodeButton } from './CopyCodeButton';
import { formatJsonText, isJsonBlock } from './json';
import { JsonHighlighter } from './JsonHighlighter';

export interface CodeBlockProps {
  /** The rendered code element (highlighted spans included). */
  code: ReactNode;
  /** The block's text, as the author wrote it. */
  text: string;
  /** Lower-cased language of the fence, or null. */
  language: string | null;
  includeCodeCopyButton?: boolean;
}

/** A fenced code block: label, code (or coloured JSON) and a copy button. */
export function CodeBlock({ code, text, language, includeCodeCopyButton = true }: CodeBlockProps) {
  const json = isJsonBlock(language, text);
  const shown = useMemo(() => (json ? formatJsonText(text) : text), [json, text]);
  const label = json ? 'json' : language;
  return (
    <div className={json ? 'md-code-block md-code-block--json' : 'md-code-block'}>
      {label && <div className="md-code-label">{label}</div>}
      <pre className="md-code-pre">{json ? <JsonHighlighter text={shown} /> : code}</pre>
      {includeCodeCopyButton && <CopyCodeButton text={shown} />}
    </div>
  );
}
