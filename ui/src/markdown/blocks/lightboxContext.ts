import { createContext, type ReactNode } from 'react';

/** What the lightbox can show enlarged. */
export type LightboxPayload =
  | { kind: 'image'; src: string; alt: string }
  /** Markup, for rendered diagrams (SVG). */
  | { kind: 'html'; html: string; alt: string }
  /** A live component, for interactive diagrams. */
  | { kind: 'node'; node: ReactNode; alt: string };

export interface LightboxControls {
  open(payload: LightboxPayload): void;
  close(): void;
}

/** Present inside a `Lightbox`; null where nothing can be enlarged (static export). */
export const LightboxContext = createContext<LightboxControls | null>(null);
