import { useContext, type KeyboardEvent, type ReactNode } from 'react';
import type { LineRange } from './codeRefs';
import { RendererActionsContext } from './rendererContext';

interface CodeRefLinkProps {
  /** The project file the reference resolved to. */
  path: string;
  ranges: LineRange[];
  props: Record<string, unknown>;
  children?: ReactNode;
}

/** Inline code that names a project source file: opens it in the code viewer. */
export function CodeRefLink({ path, ranges, props, children }: CodeRefLinkProps) {
  const { onOpenCodeFile } = useContext(RendererActionsContext);
  const open = () => onOpenCodeFile?.({ path, ranges });
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    open();
  };
  const className = props.className ? `md-code-ref ${props.className}` : 'md-code-ref';
  return (
    <code
      {...props}
      className={className}
      role="link"
      tabIndex={0}
      title={`Open ${path}`}
      data-code-path={path}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      {children}
    </code>
  );
}
