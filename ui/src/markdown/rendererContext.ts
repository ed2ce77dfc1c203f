import { createContext } from 'react';
import type { CodeViewerTarget } from './codeRefs';

/** Called when the reader follows a link to another document; `fragment` is "" or "#…". */
export type InternalLinkHandler = (path: string, fragment?: string) => void;

/** What the element renderers do when the reader acts on them. */
export interface RendererActions {
  staticMode: boolean;
  projectId: string | null;
  onInternalLink?: InternalLinkHandler;
  onOpenCodeFile?: (target: CodeViewerTarget) => void;
  /** In-app navigation, when the renderer sits inside the app's router. */
  navigate?: (route: string) => void;
}

export const RendererActionsContext = createContext<RendererActions>({
  staticMode: true,
  projectId: null,
});
