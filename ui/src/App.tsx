// The route table, on top of everything: the pages, in the shell's frame.

import { BrowserRouter, Navigate, Route, Routes } from 'react-router';
import { isDesktopApp } from './bridge';
import { DocsWorkspace } from './docs/DocsWorkspace';
import { DocGraphPage } from './graph/DocGraphPage';
import { ProjectsPage } from './projects/ProjectsPage';
import { AppLayout } from './shell/AppLayout';
import { BrowserOnlyPage } from './shell/BrowserOnlyPage';
import { ProjectProvider } from './shell/ProjectProvider';
import { ThemeProvider } from './shell/ThemeProvider';

/** Screens of the browser dashboard; the desktop app never links to them. */
const BROWSER_ONLY_PATHS = ['/features', '/graph/deps', '/graph/files', '/graph/activity'];

function Home() {
  return isDesktopApp() ? <Navigate to="/docs" replace /> : <BrowserOnlyPage />;
}

export function App() {
  return (
    <ThemeProvider>
      <ProjectProvider>
        <BrowserRouter>
          <Routes>
            <Route element={<AppLayout />}>
              <Route index element={<Home />} />
              <Route path="projects" element={<ProjectsPage />} />
              <Route path="docs" element={<DocsWorkspace />} />
              <Route path="docs/:path/*" element={<DocsWorkspace />} />
              <Route path="graph/docs" element={<DocGraphPage />} />
              {BROWSER_ONLY_PATHS.map((path) => (
                <Route key={path} path={path} element={<BrowserOnlyPage />} />
              ))}
            </Route>
          </Routes>
        </BrowserRouter>
      </ProjectProvider>
    </ThemeProvider>
  );
}
