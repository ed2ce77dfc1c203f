import {
  createElement,
  useContext,
  type CSSProperties,
  type HTMLAttributes,
  type MouseEvent,
  type ReactNode,
} from 'react';
import { LightboxContext, type LightboxPayload } from './lightboxContext';

export interface ZoomableMediaProps extends HTMLAttributes<HTMLElement> {
  /** The element to render, "span" or "div". */
  as?: 'span' | 'div';
  /** What to enlarge; without it the element is plain. */
  payload?: LightboxPayload | null;
  style?: CSSProperties;
  children?: ReactNode;
}

/**
 * Anything that can be enlarged in the lightbox. Without a lightbox (the
 * static export) it carries the marks the exported page's own script reads.
 */
export function ZoomableMedia({
  as = 'div',
  payload,
  className,
  onClick,
  children,
  ...rest
}: ZoomableMediaProps) {
  const lightbox = useContext(LightboxContext);
  if (!payload) return createElement(as, { className, onClick, ...rest }, children);
  const classes = className ? `md-zoomable ${className}` : 'md-zoomable';
  const hint = (
    <span className="md-zoomable-hint" aria-hidden="true">
      ⛶
    </span>
  );
  if (!lightbox) {
    return createElement(
      as,
      {
        ...rest,
        className: classes,
        title: 'Click to expand',
        onClick,
        'data-zoomable': 'true',
        'data-zoomable-alt': payload.alt ?? '',
      },
      children,
      hint,
    );
  }
  const open = (event: MouseEvent<HTMLElement>) => {
    onClick?.(event);
    lightbox.open(payload);
  };
  return createElement(
    as,
    { ...rest, className: classes, title: 'Click to expand', onClick: open },
    children,
    hint,
  );
}
