import { useParams } from 'react-router';
import { useProjects } from '../shell/useProjects';

/** The docs workspace of the active project; `/docs/<path>` names the open document. */
export function DocsWorkspace() {
  const params = useParams();
  const { activeProject } = useProjects();
  const documentPath = [params.path, params['*']].filter(Boolean).join('/');
  return (
    <section className="glass-panel page-placeholder" data-document={documentPath}>
      <h1 className="page-placeholder-title">{activeProject?.name ?? 'Documentation'}</h1>
      <p className="page-placeholder-text">
        {documentPath || 'The documents of the active project are listed here.'}
      </p>
    </section>
  );
}
