import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { AppLogo } from './AppLogo';
import { topBarTitle } from './pageTitle';
import { THEMES } from './theme';
import { useGuardedLeave } from './useLeaveGuard';
import { useProjects } from './useProjects';
import { useTheme } from './useTheme';

interface TopBarProps {
  sidebarCollapsed: boolean;
  /** Receives the slot element that the routed page may fill. */
  slotRef(element: HTMLDivElement | null): void;
  /** Receives the bar itself, whose height the frame follows. */
  barRef(element: HTMLElement | null): void;
}

function ProjectSwitcher() {
  const { enabledProjects, activeProjectId, loading, selectProject } = useProjects();
  const leave = useGuardedLeave();
  const unavailable = loading || enabledProjects.length === 0;
  // WebKit fires no change for the entry it last reported one for, even once
  // a script has shown another: after a declined switch the drop-down is
  // made anew, so that the same project can be chosen again.
  const [declined, setDeclined] = useState(0);
  const select = useRef<HTMLSelectElement>(null);
  useEffect(() => {
    if (declined) select.current?.focus();
  }, [declined]);
  return (
    <label className="topbar-pill project-switcher">
      <span className="topbar-pill-label">Project</span>
      <select
        key={declined}
        ref={select}
        aria-label="Select active project"
        disabled={unavailable}
        value={unavailable ? '' : activeProjectId}
        // Shows the active project until the shown page lets the person go.
        onChange={(event) => {
          const id = event.target.value;
          leave(
            () => selectProject(id),
            () => setDeclined((n) => n + 1),
          );
        }}
      >
        {unavailable ? (
          <option value="">No enabled projects</option>
        ) : (
          enabledProjects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))
        )}
      </select>
    </label>
  );
}

function ThemePicker() {
  const { theme, setTheme } = useTheme();
  return (
    <div className="topbar-pill theme-picker" role="group" aria-label="Theme">
      <span className="topbar-pill-label">Theme</span>
      {THEMES.map((option) => (
        <button
          key={option.value}
          type="button"
          className="theme-option"
          data-theme-value={option.value}
          aria-pressed={theme === option.value}
          title={`Switch to ${option.label} theme`}
          onClick={() => setTheme(option.value)}
        >
          {option.shortLabel}
        </button>
      ))}
    </div>
  );
}

export function TopBar({ sidebarCollapsed, slotRef, barRef }: TopBarProps) {
  const navigate = useNavigate();
  const leave = useGuardedLeave();
  const { pathname } = useLocation();
  const { activeProject } = useProjects();
  return (
    <header className="app-topbar" ref={barRef}>
      {sidebarCollapsed && (
        <>
          <button
            type="button"
            className="topbar-home"
            aria-label="Go to dashboard home"
            title="Go to dashboard home"
            onClick={() => leave(() => navigate('/'))}
          >
            <AppLogo variant="tile" size={38} />
            <span className="topbar-home-text">
              <span className="topbar-home-name">scrivlet</span>
              <span className="topbar-home-sub">Project Control Center</span>
            </span>
          </button>
          <span className="topbar-separator" aria-hidden="true">
            /
          </span>
        </>
      )}
      <div className="topbar-slot" ref={slotRef} />
      <ProjectSwitcher />
      <div className="topbar-title">{topBarTitle(pathname, activeProject?.name)}</div>
      <ThemePicker />
    </header>
  );
}
