// What opens the two searches: Cmd/Ctrl+K, the menu's quick-search action
// and arriving with the frame's request to open quick search; Cmd/Ctrl+F
// focuses find while the rendered document is in view.

import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { QUICK_SEARCH_EVENT } from '../../shell/events';

export interface SearchOpenersOptions {
  /** The URL names a document, or the list has loaded empty. */
  ready: boolean;
  quickSearchOpen: boolean;
  openQuickSearch(): void;
  /** Whether the rendered document is on screen (reading, or a layout with the preview). */
  renderedVisible: boolean;
  focusFind(): void;
}

export function useSearchOpeners(options: SearchOpenersOptions): void {
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const mod = event.metaKey || event.ctrlKey;
      // A dialog over the page (the code viewer's own find) took the key.
      if (event.defaultPrevented || !mod || event.altKey || event.shiftKey) return;
      const key = event.key.toLowerCase();
      const { quickSearchOpen, openQuickSearch, renderedVisible, focusFind } = latest.current;
      if (key === 'k') {
        event.preventDefault();
        openQuickSearch();
      } else if (key === 'f' && !quickSearchOpen && renderedVisible) {
        // Without the rendered document the web view keeps its own find.
        event.preventDefault();
        focusFind();
      }
    };
    const onMenu = () => latest.current.openQuickSearch();
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener(QUICK_SEARCH_EVENT, onMenu);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener(QUICK_SEARCH_EVENT, onMenu);
    };
  }, []);

  // Sent here by the frame from another page: opened once a document is
  // named (or there is none), and the request taken out of the history entry.
  const location = useLocation();
  const navigate = useNavigate();
  const asked = (location.state as { openQuickSearch?: boolean } | null)?.openQuickSearch === true;
  useEffect(() => {
    if (!asked || !options.ready) return;
    latest.current.openQuickSearch();
    navigate(
      { pathname: location.pathname, search: location.search, hash: location.hash },
      { replace: true, state: null },
    );
  }, [asked, options.ready, navigate, location.pathname, location.search, location.hash]);
}
