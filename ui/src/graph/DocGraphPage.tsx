import { useProjects } from '../shell/useProjects';

/** The graph of links between the active project's documents. */
export function DocGraphPage() {
  const { activeProject } = useProjects();
  return (
    <section className="glass-panel page-placeholder">
      <h1 className="page-placeholder-title">Document Graph</h1>
      <p className="page-placeholder-text">
        {activeProject
          ? `Links between the documents of ${activeProject.name}.`
          : 'Choose a project to see the links between its documents.'}
      </p>
    </section>
  );
}
