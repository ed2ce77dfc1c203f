import {
  CircleCheck,
  FolderOpen,
  FolderPlus,
  LoaderCircle,
  Pencil,
  Power,
  PowerOff,
  Save,
  Trash2,
} from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { chooseProjectFolder, isDesktopApp, type Project } from '../bridge';
import { useProjects } from '../shell/useProjects';
import { excludedFoldersText, folderNameFromPath, normalizeExcludedFolders } from './projectForm';
import { createProject, deleteProject, setProjectEnabled, updateProject } from './projectRequests';

type Tone = 'info' | 'success' | 'error';

interface Message {
  text: string;
  tone: Tone;
}

/** Navigation state that the frame hands to this page. */
interface ArrivalState {
  newProject?: boolean;
  prefillProject?: { folderPath?: string; name?: string };
}

const errorText = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

export function ProjectsPage() {
  const { projects, activeProjectId, loading, error, reload, selectProject } = useProjects();
  const location = useLocation();
  const navigate = useNavigate();

  const [name, setName] = useState('');
  const [folderPath, setFolderPath] = useState('');
  const [excludedText, setExcludedText] = useState('');
  const [editingId, setEditingId] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message>({ text: '', tone: 'info' });
  const [focusNameRequested, setFocusNameRequested] = useState(false);
  const nameInput = useRef<HTMLInputElement>(null);

  const clearMessage = () => setMessage((m) => ({ ...m, text: '' }));
  const fail = (reason: unknown) => setMessage({ text: errorText(reason), tone: 'error' });

  const resetForm = () => {
    setEditingId('');
    setName('');
    setFolderPath('');
    setExcludedText('');
  };

  const browse = async (startPath: string) => {
    let chosen: string | null;
    try {
      chosen = await chooseProjectFolder(startPath || undefined);
    } catch (reason) {
      fail(reason);
      return;
    }
    if (chosen === null) return;
    const path = chosen;
    setFolderPath(path);
    setName((current) => (current.trim() ? current : folderNameFromPath(path)));
  };

  const startNewProject = () => {
    resetForm();
    clearMessage();
    if (isDesktopApp()) void browse('');
  };

  // The frame's navigation state is acted on once, then cleared, so that
  // going back or reloading does not repeat it. It comes from the page's
  // history, outside React, hence the form is filled from an effect.
  const handledArrival = useRef<string | null>(null);
  useEffect(() => {
    const state = location.state as ArrivalState | null;
    if (!state || handledArrival.current === location.key) return;
    if (!state.newProject && !state.prefillProject) return;
    handledArrival.current = location.key;
    if (state.newProject) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      startNewProject();
    } else if (state.prefillProject) {
      resetForm();
      clearMessage();
      setFolderPath(state.prefillProject.folderPath ?? '');
      setName(state.prefillProject.name ?? '');
      setFocusNameRequested(true);
    }
    navigate(location.pathname, { replace: true, state: null });
    // Only a new arrival counts; the handlers read nothing else that changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.key]);

  // Name is only drawn once the projects have loaded.
  useEffect(() => {
    if (!focusNameRequested || loading) return;
    const frame = requestAnimationFrame(() => {
      setFocusNameRequested(false);
      nameInput.current?.scrollIntoView({ block: 'center' });
      nameInput.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusNameRequested, loading]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    clearMessage();
    const input = {
      name,
      folderPath,
      excludedMarkdownFolders: normalizeExcludedFolders(excludedText),
    };
    try {
      if (editingId) {
        await updateProject(editingId, input);
        await reload();
        setMessage({ text: 'Project updated.', tone: 'success' });
      } else {
        const { project } = await createProject(input);
        await reload();
        selectProject(project.id);
        setMessage({ text: 'Project created.', tone: 'success' });
      }
      resetForm();
    } catch (reason) {
      fail(reason);
    } finally {
      setBusy(false);
    }
  };

  const edit = (project: Project) => {
    setEditingId(project.id);
    setName(project.name);
    setFolderPath(project.folderPath);
    setExcludedText(excludedFoldersText(project.excludedMarkdownFolders));
    clearMessage();
  };

  const toggle = async (project: Project) => {
    clearMessage();
    try {
      await setProjectEnabled(project.id, !project.enabled);
      await reload();
      setMessage({
        text: project.enabled ? 'Project disabled.' : 'Project enabled.',
        tone: 'success',
      });
    } catch (reason) {
      fail(reason);
    }
  };

  const remove = async (project: Project) => {
    clearMessage();
    try {
      await deleteProject(project.id);
      await reload();
      setMessage({ text: `Deleted ${project.name}.`, tone: 'success' });
    } catch (reason) {
      fail(reason);
    }
  };

  if (loading) {
    return (
      <div className="projects-loading" role="status" aria-label="Loading projects">
        <LoaderCircle className="spinner" size={32} aria-hidden="true" />
      </div>
    );
  }

  const sorted = [...projects].sort((a, b) => a.name.localeCompare(b.name));

  return (
    <div className="projects-page">
      <section className="glass-panel projects-header">
        <div className="projects-header-row">
          <div>
            <div className="eyebrow">Workspace projects</div>
            <h1 className="projects-heading">Manage project roots.</h1>
            <p className="projects-lede">
              Save project folders and choose the active workspace for browsing and editing docs.
            </p>
          </div>
          <button type="button" className="button button-primary" onClick={startNewProject}>
            <FolderPlus size={16} aria-hidden="true" />
            New project
          </button>
        </div>
        {error && <p className="projects-error">Error: {error}</p>}
        {message.text && (
          <p className={`projects-message tone-${message.tone}`} role="status">
            {message.text}
          </p>
        )}
      </section>

      <section className="glass-panel projects-workspace">
        <form className="project-form" onSubmit={submit}>
          <div className="eyebrow">{editingId ? 'Edit project' : 'Create project'}</div>
          <label className="field">
            <span className="field-label">Name</span>
            <input
              ref={nameInput}
              className="input"
              name="name"
              placeholder="Client docs"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </label>
          <label className="field">
            <span className="field-label">Folder path</span>
            <span className="field-row">
              <input
                className="input input-mono"
                name="folderPath"
                placeholder="/absolute/path/to/project"
                value={folderPath}
                onChange={(e) => setFolderPath(e.target.value)}
              />
              {isDesktopApp() && (
                <button
                  type="button"
                  className="button button-secondary"
                  title="Choose folder"
                  onClick={() => void browse(folderPath)}
                >
                  <FolderOpen size={16} aria-hidden="true" />
                  Browse
                </button>
              )}
            </span>
          </label>
          <label className="field">
            <span className="field-label">Folders to exclude from markdown scan</span>
            <textarea
              className="input input-mono project-excluded"
              name="excludedMarkdownFolders"
              placeholder={'docs/archive\nthird_party/docs'}
              value={excludedText}
              onChange={(e) => setExcludedText(e.target.value)}
            />
            <span className="field-hint">
              One project-relative folder per line. Matching folders and their nested markdown files
              will be skipped in the <code>/docs</code> workspace.
            </span>
          </label>
          <div className="form-actions">
            <button type="submit" className="button button-primary" disabled={busy}>
              {editingId ? (
                <Save size={16} aria-hidden="true" />
              ) : (
                <FolderPlus size={16} aria-hidden="true" />
              )}
              {editingId ? 'Save changes' : 'Create project'}
            </button>
            {editingId && (
              <button
                type="button"
                className="button button-secondary"
                onClick={() => {
                  resetForm();
                  clearMessage();
                }}
              >
                Cancel
              </button>
            )}
          </div>
        </form>

        <div className="project-list">
          {sorted.length === 0 ? (
            <p className="project-empty">
              No projects saved yet. Add one with an absolute folder path to start browsing docs.
            </p>
          ) : (
            sorted.map((project) => (
              <ProjectCard
                key={project.id}
                project={project}
                active={project.id === activeProjectId}
                onSelect={() => selectProject(project.id)}
                onEdit={() => edit(project)}
                onToggle={() => void toggle(project)}
                onDelete={() => void remove(project)}
              />
            ))
          )}
        </div>
      </section>
    </div>
  );
}

interface ProjectCardProps {
  project: Project;
  active: boolean;
  onSelect(): void;
  onEdit(): void;
  onToggle(): void;
  onDelete(): void;
}

function ProjectCard({ project, active, onSelect, onEdit, onToggle, onDelete }: ProjectCardProps) {
  const actions = [
    { label: `Select ${project.name}`, icon: CircleCheck, onClick: onSelect, kind: 'select' },
    { label: `Edit ${project.name}`, icon: Pencil, onClick: onEdit, kind: 'edit' },
    {
      label: `${project.enabled ? 'Disable' : 'Enable'} ${project.name}`,
      icon: project.enabled ? PowerOff : Power,
      onClick: onToggle,
      kind: 'toggle',
    },
    { label: `Delete ${project.name}`, icon: Trash2, onClick: onDelete, kind: 'delete' },
  ];
  return (
    <article
      className={`project-card${active ? ' project-card-active' : ''}`}
      data-project-id={project.id}
    >
      <div className="project-card-body">
        <div className="project-card-title">
          <h2 className="project-name">{project.name}</h2>
          {active && <span className="badge badge-active">Active</span>}
          {!project.enabled && <span className="badge badge-disabled">Disabled</span>}
        </div>
        <div className="project-path">{project.folderPath}</div>
        {(project.excludedMarkdownFolders ?? []).length > 0 && (
          <div className="project-chips">
            {project.excludedMarkdownFolders.map((folder) => (
              <span key={folder} className="chip">
                Skip: {folder}
              </span>
            ))}
          </div>
        )}
      </div>
      <div className="project-card-actions">
        {actions.map(({ label, icon: Icon, onClick, kind }) => (
          <button
            key={kind}
            type="button"
            className={`icon-button icon-button-${kind}`}
            title={label}
            aria-label={label}
            onClick={onClick}
          >
            <Icon size={16} aria-hidden="true" />
          </button>
        ))}
      </div>
    </article>
  );
}
