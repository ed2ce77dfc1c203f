import { createContext, useCallback, useContext, useEffect, useRef } from 'react';
import type { LeaveCheck, LeaveGuard } from './leaveGuard';

/** The frame's guard; null outside the frame, where nothing is guarded. */
export const LeaveGuardContext = createContext<LeaveGuard | null>(null);

/** Sets the shown page's check for as long as it is shown; the latest `check` is run. */
export function useLeaveCheck(check: LeaveCheck): void {
  const guard = useContext(LeaveGuardContext);
  const latest = useRef(check);
  useEffect(() => {
    latest.current = check;
  });
  useEffect(() => guard?.set(() => latest.current()), [guard]);
}

/**
 * Runs `leave` (a navigation, a project switch) once the shown page lets the
 * person go, else `stay`.
 */
export function useGuardedLeave(): (leave: () => void, stay?: () => void) => void {
  const guard = useContext(LeaveGuardContext);
  return useCallback(
    (leave: () => void, stay?: () => void) => {
      if (!guard) {
        leave();
        return;
      }
      void guard.mayLeave().then((ok) => (ok ? leave() : stay?.()));
    },
    [guard],
  );
}
