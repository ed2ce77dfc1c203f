// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeAll, expect, it, vi } from 'vitest';
import { isDesktopApp, type Project } from '../bridge';
import { ProjectContext, type ProjectContextValue } from '../shell/useProjects';
import { ThemeContext } from '../shell/useTheme';
import { loadRenderingPipeline } from '../markdown';
import { MarkdownView } from './MarkdownView';

vi.mock('../bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge')>()),
  isDesktopApp: vi.fn(() => true),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The renderer is a chunk of its own; once loaded, a view renders at once.
beforeAll(() => loadRenderingPipeline());

afterEach(() => {
  document.body.innerHTML = '';
});

it('renders with the active project: its assets, its folder, the document container', () => {
  vi.mocked(isDesktopApp).mockReturnValue(true);
  const project = { id: 'p9', name: 'Handbook', folderPath: '/home/me/handbook' } as Project;
  const projects = { activeProjectId: 'p9', activeProject: project } as ProjectContextValue;
  const onInternalLink = vi.fn();
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  act(() =>
    root.render(
      <ThemeContext.Provider value={{ theme: 'light', setTheme: () => {} }}>
        <ProjectContext.Provider value={projects}>
          <MarkdownView
            content="![Logo](../img/logo.png) [Setup](/home/me/handbook/docs/setup.md)"
            basePath="docs/intro.md"
            onInternalLink={onInternalLink}
          />
        </ProjectContext.Provider>
      </ThemeContext.Provider>,
    ),
  );
  expect(host.firstElementChild!.className).toBe('markdown-body');
  expect(host.querySelector('img')!.getAttribute('src')).toBe(
    'project-asset://localhost/p9%2Fimg%2Flogo.png',
  );
  act(() => host.querySelector('a')!.click());
  expect(onInternalLink).toHaveBeenCalledWith('docs/setup.md', '');
  act(() => root.unmount());
});
