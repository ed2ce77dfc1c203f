import { useSyncExternalStore } from 'react';

/** Windows at most this wide get the narrow layout. */
export const NARROW_WIDTH = 900;

const QUERY = `(max-width: ${NARROW_WIDTH}px)`;

function subscribe(onChange: () => void) {
  const list = window.matchMedia(QUERY);
  list.addEventListener('change', onChange);
  return () => list.removeEventListener('change', onChange);
}

/** True while the window has the narrow layout; follows resizing. */
export function useNarrowWindow(): boolean {
  return useSyncExternalStore(subscribe, () => window.matchMedia(QUERY).matches);
}
