import { createContext, useContext } from 'react';

/**
 * The element in the top bar where the routed page may put its own
 * controls (through a portal). Null while the frame is first drawn.
 */
export const TopBarSlotContext = createContext<HTMLElement | null>(null);

export function useTopBarSlot(): HTMLElement | null {
  return useContext(TopBarSlotContext);
}
