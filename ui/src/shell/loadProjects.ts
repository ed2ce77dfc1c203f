import { apiFetch, apiUrl, type Project, type ProjectsPayload } from '../bridge';

/** The registered projects; fails with "HTTP <status>: <status text>". */
export async function loadProjects(): Promise<Project[]> {
  const response = await apiFetch(apiUrl('/api/projects', ''));
  if (!response.ok) throw new Error(`HTTP ${response.status}: ${response.statusText}`);
  const payload = (await response.json()) as Partial<ProjectsPayload> | null;
  return payload?.projects ?? [];
}
