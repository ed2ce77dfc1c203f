import { PanelLeftClose, PanelLeftOpen } from 'lucide-react';
import { useEffect, useState, type CSSProperties } from 'react';
import { Outlet } from 'react-router';
import { DesktopIntegration } from './DesktopIntegration';
import { createLeaveGuard } from './leaveGuard';
import { Sidebar } from './Sidebar';
import { TopBar } from './TopBar';
import { TopBarSlotContext } from './topBarSlot';
import { LeaveGuardContext } from './useLeaveGuard';
import { NARROW_WIDTH, useNarrowWindow } from './useNarrowWindow';

/** The frame around every page: sidebar, top bar, content area and desktop wiring. */
export function AppLayout() {
  const [sidebarCollapsed, setSidebarCollapsed] = useState(() => window.innerWidth <= NARROW_WIDTH);
  const narrow = useNarrowWindow();
  const [slot, setSlot] = useState<HTMLDivElement | null>(null);
  const [topBar, setTopBar] = useState<HTMLElement | null>(null);
  const [topBarHeight, setTopBarHeight] = useState<number | null>(null);
  // Every way out of the shown page that the frame offers asks the page first.
  const [leaveGuard] = useState(createLeaveGuard);

  // The narrow top bar wraps and grows; the toggle and the floating sidebar
  // sit below whatever height it has.
  useEffect(() => {
    if (!topBar) return;
    const observer = new ResizeObserver(() => setTopBarHeight(topBar.offsetHeight));
    observer.observe(topBar);
    return () => observer.disconnect();
  }, [topBar]);

  const style =
    topBarHeight === null
      ? undefined
      : ({ '--topbar-offset': `${topBarHeight}px` } as CSSProperties);
  const toggleLabel = sidebarCollapsed ? 'Expand sidebar' : 'Collapse sidebar';
  const sidebar = sidebarCollapsed ? null : <Sidebar />;

  return (
    <LeaveGuardContext.Provider value={leaveGuard}>
      <div
        className={`app-shell${sidebarCollapsed ? ' sidebar-collapsed' : ''}${narrow ? ' app-narrow' : ''}`}
        style={style}
      >
        <div className="app-glow app-glow-top" aria-hidden="true" />
        <div className="app-glow app-glow-bottom" aria-hidden="true" />
        {!narrow && sidebar}
        <div className="app-main">
          <TopBar sidebarCollapsed={sidebarCollapsed} slotRef={setSlot} barRef={setTopBar} />
          <div className="app-body">
            {narrow && sidebar}
            <main className="app-content">
              <TopBarSlotContext.Provider value={slot}>
                <Outlet />
              </TopBarSlotContext.Provider>
            </main>
          </div>
        </div>
        <button
          type="button"
          className="sidebar-toggle"
          aria-label={toggleLabel}
          title={toggleLabel}
          onClick={() => setSidebarCollapsed((collapsed) => !collapsed)}
        >
          {sidebarCollapsed ? (
            <PanelLeftOpen size={18} aria-hidden="true" />
          ) : (
            <PanelLeftClose size={18} aria-hidden="true" />
          )}
        </button>
        <DesktopIntegration />
      </div>
    </LeaveGuardContext.Provider>
  );
}
