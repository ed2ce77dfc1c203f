import { createContext, useContext } from 'react';
import type { Project } from '../bridge';

export interface ProjectContextValue {
  projects: Project[];
  enabledProjects: Project[];
  /** Empty when no project is active. */
  activeProjectId: string;
  activeProject: Project | undefined;
  /** True while a load runs, and from start-up until the first load ends. */
  loading: boolean;
  /** Message of the last failed load. */
  error: string | null;
  /** Loads the projects again; resolves once the new list is in place. */
  reload(): Promise<void>;
  /** Makes a project active; a disabled or unknown one selects the first enabled project. */
  selectProject(id: string): void;
}

export const ProjectContext = createContext<ProjectContextValue | null>(null);

export function useProjects(): ProjectContextValue {
  const value = useContext(ProjectContext);
  if (!value) throw new Error('useProjects must be used within a ProjectProvider');
  return value;
}
