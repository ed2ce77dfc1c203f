// The frame's guard before leaving the shown page: the page may set one
// check (such as a question about unsaved edits), and the frame runs it
// before it navigates away or switches the project. The frame knows nothing
// of what the check protects.

/** Answers whether the person may leave the page; false keeps everything as it is. */
export type LeaveCheck = () => boolean | Promise<boolean>;

export interface LeaveGuard {
  /** Sets the page's check; the function returned removes it again. */
  set(check: LeaveCheck): () => void;
  /** Runs the check, if any. A check that fails keeps the page. */
  mayLeave(): Promise<boolean>;
}

export function createLeaveGuard(): LeaveGuard {
  let current: LeaveCheck | null = null;
  return {
    set(check) {
      current = check;
      // A page shown next may have set its own check before this one is removed.
      return () => {
        if (current === check) current = null;
      };
    },
    async mayLeave() {
      if (!current) return true;
      try {
        return (await current()) === true;
      } catch {
        return false;
      }
    },
  };
}
