// Events of the window through which the frame tells the routed page of a
// menu action: the page listens, the frame never needs to know which page
// is shown.

/** The "Reload" menu action: the page loads its data again. */
export const RELOAD_EVENT = 'scrivlet:reload';
/** The "Quick search" menu action, on a docs page. */
export const QUICK_SEARCH_EVENT = 'scrivlet:quick-search';
