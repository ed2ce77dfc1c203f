import { FileText, FolderKanban, Network, type LucideIcon } from 'lucide-react';
import { NavLink, useNavigate } from 'react-router';
import { isDesktopApp } from '../bridge';
import { AppLogo } from './AppLogo';
import { useGuardedLeave } from './useLeaveGuard';

interface NavEntry {
  to: string;
  label: string;
  icon: LucideIcon;
}

const DESKTOP_NAV: readonly NavEntry[] = [
  { to: '/projects', label: 'Projects', icon: FolderKanban },
  { to: '/docs', label: 'Docs', icon: FileText },
  { to: '/graph/docs', label: 'Doc Graph', icon: Network },
];

export function Sidebar() {
  const navigate = useNavigate();
  const leave = useGuardedLeave();
  return (
    <aside className="app-sidebar">
      <button
        type="button"
        className="sidebar-brand"
        aria-label="Go to dashboard home"
        title="Go to dashboard home"
        onClick={() => leave(() => navigate(isDesktopApp() ? '/docs' : '/'))}
      >
        <AppLogo variant="mark" size={34} />
        <span className="sidebar-brand-text">
          <span className="sidebar-brand-name">scrivlet</span>
          <span className="sidebar-brand-sub">Multi-project workspace</span>
        </span>
      </button>
      <nav className="sidebar-nav">
        {DESKTOP_NAV.map(({ to, label, icon: Icon }) => (
          // Active on its own path and every path below it.
          <NavLink
            key={to}
            to={to}
            className="sidebar-link"
            onClick={(event) => {
              // The link navigates itself unless stopped; it goes once the page lets it.
              event.preventDefault();
              leave(() => navigate(to));
            }}
          >
            <Icon size={18} aria-hidden="true" />
            <span>{label}</span>
          </NavLink>
        ))}
      </nav>
    </aside>
  );
}
