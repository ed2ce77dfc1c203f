import { useContext, type MouseEvent, type ReactNode } from 'react';
import { invokeDesktopCommand, isDesktopApp } from '../bridge';
import { parseAnchorRanges } from './codeRefs';
import type { LinkTarget } from './links';
import { RendererActionsContext } from './rendererContext';

/** A click the page should handle itself: new tab or window, or another button. */
function isModifiedClick(event: MouseEvent): boolean {
  return event.metaKey || event.ctrlKey || event.shiftKey || event.button !== 0;
}

interface MarkdownLinkProps {
  target: LinkTarget;
  props: Record<string, unknown>;
  children?: ReactNode;
}

/** A link of a document, behaving by what it points at. */
export function MarkdownLink({ target, props, children }: MarkdownLinkProps) {
  const actions = useContext(RendererActionsContext);
  // The href is the one classified (and resolved), never the raw one.
  const rest = { ...props };
  delete rest.href;

  switch (target.kind) {
    case 'none':
      return <a {...rest}>{children}</a>;
    case 'external':
      return (
        <a {...rest} href={target.href} target="_blank" rel="noopener noreferrer">
          {children}
        </a>
      );
    case 'anchor':
    case 'other':
      return (
        <a {...rest} href={target.href}>
          {children}
        </a>
      );
  }

  if (actions.staticMode) {
    return (
      <a {...rest} href={target.href}>
        {children}
      </a>
    );
  }

  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (isModifiedClick(event)) return;
    if (target.kind === 'document') {
      if (actions.onInternalLink) {
        event.preventDefault();
        actions.onInternalLink(target.path, target.fragment);
      } else if (actions.navigate) {
        event.preventDefault();
        actions.navigate(target.href);
      }
    } else if (target.kind === 'code') {
      if (!actions.onOpenCodeFile) return;
      event.preventDefault();
      actions.onOpenCodeFile({ path: target.path, ranges: parseAnchorRanges(target.fragment) });
    } else if (isDesktopApp()) {
      // The window never navigates to a project file: it opens in the
      // desktop's own application for its kind.
      event.preventDefault();
      invokeDesktopCommand('open_markdown_file_externally', {
        projectId: actions.projectId,
        path: target.path,
      }).catch(() => {
        // A file that is gone or cannot be opened leaves nothing to do here.
      });
    }
  };

  return (
    <a {...rest} href={target.href} onClick={onClick}>
      {children}
    </a>
  );
}
