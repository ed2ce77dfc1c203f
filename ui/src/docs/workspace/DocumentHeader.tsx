import {
  Check,
  FileCode,
  FileText,
  FolderOpen,
  Maximize2,
  Pencil,
  Printer,
  ExternalLink,
  X,
} from 'lucide-react';
import { isDesktopApp } from '../../bridge';
import type { ReactNode } from 'react';
import { formatModified, formatSize, modifierLabel } from '../workspaceRules';
import { revealLabel, type DocumentExport } from './useDocumentExport';
import type { DocumentMeta } from './useOpenDocument';

interface DocumentHeaderProps {
  path: string;
  /** The back and forward buttons, when the header holds them. */
  history: ReactNode;
  meta: DocumentMeta;
  editing: boolean;
  hasUnsavedChanges: boolean;
  isSaving: boolean;
  /** False while the document loads, when it failed to, or while a kept draft waits. */
  canEdit: boolean;
  /** Why editing waits, as the button's tooltip. */
  editTitle?: string;
  onCancel(): void;
  onSave(): void;
  onFullScreen(): void;
  onEdit(): void;
  exporter: DocumentExport;
  /** The document is open, loaded without error and its metadata has arrived. */
  canExport: boolean;
}

/** Download HTML and Print / Save as PDF; one export at a time. */
function ExportButtons({ exporter, enabled }: { exporter: DocumentExport; enabled: boolean }) {
  const { busy } = exporter;
  return (
    <>
      <button
        type="button"
        className={`markdown-header-button markdown-export-button markdown-export-html${busy === 'html' ? ' is-busy' : ''}`}
        disabled={!enabled || busy !== null}
        onClick={() => void exporter.downloadHtml()}
      >
        <FileCode size={14} aria-hidden="true" />
        {busy === 'html' ? 'Preparing HTML...' : 'Download HTML'}
      </button>
      <button
        type="button"
        className={`markdown-header-button markdown-export-button markdown-export-print${busy === 'print' ? ' is-busy' : ''}`}
        disabled={!enabled || busy !== null}
        onClick={() => void exporter.print()}
      >
        <Printer size={14} aria-hidden="true" />
        {busy === 'print' ? 'Opening Print View...' : 'Print / Save as PDF'}
      </button>
    </>
  );
}

/** Open in Editor and the file manager's button: the desktop's own applications. */
function ShellButtons({ exporter }: { exporter: DocumentExport }) {
  const reveal = revealLabel();
  return (
    <>
      {/* Icons with their names as labels: with their texts, the header's
          buttons no longer fit one row beside the path. */}
      <button
        type="button"
        className="markdown-header-button markdown-header-icon-button"
        aria-label="Open in Editor"
        title="Open in the default markdown editor"
        onClick={() => void exporter.openInEditor()}
      >
        <ExternalLink size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="markdown-header-button markdown-header-icon-button"
        aria-label={reveal}
        title={reveal}
        onClick={() => void exporter.showInFolder()}
      >
        <FolderOpen size={14} aria-hidden="true" />
      </button>
    </>
  );
}

/** The open document's path, unsaved state, size and time, and its actions. */
export function DocumentHeader({
  path,
  history,
  meta,
  editing,
  hasUnsavedChanges,
  isSaving,
  canEdit,
  editTitle,
  onCancel,
  onSave,
  onFullScreen,
  onEdit,
  exporter,
  canExport,
}: DocumentHeaderProps) {
  const mod = modifierLabel();
  return (
    <header className="markdown-file-header">
      <div className="markdown-file-header-left">
        {history}
        <FileText size={16} aria-hidden="true" />
        <span className="markdown-file-path">{path}</span>
        {hasUnsavedChanges && <span className="markdown-unsaved-badge">Unsaved</span>}
      </div>
      <div className="markdown-file-header-right">
        {meta.lastModified && (
          <span className="markdown-file-meta">{formatModified(meta.lastModified)}</span>
        )}
        {formatSize(meta.size) && (
          <span className="markdown-file-meta">{formatSize(meta.size)}</span>
        )}
        {isDesktopApp() && <ShellButtons exporter={exporter} />}
        {/* Shown while editing too, disabled: the export is of the saved text. */}
        <ExportButtons exporter={exporter} enabled={canExport && !editing} />
        {editing ? (
          <>
            <button type="button" className="markdown-header-button" onClick={onCancel}>
              <X size={14} aria-hidden="true" />
              Cancel
            </button>
            <button
              type="button"
              className={`markdown-header-button markdown-save-button${hasUnsavedChanges ? ' has-changes' : ''}${isSaving ? ' is-saving' : ''}`}
              disabled={!hasUnsavedChanges || isSaving}
              onClick={onSave}
            >
              <Check size={14} aria-hidden="true" />
              {isSaving ? (
                'Saving...'
              ) : (
                <>
                  Save <kbd>{mod} S</kbd>
                </>
              )}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="markdown-header-button" onClick={onFullScreen}>
              <Maximize2 size={14} aria-hidden="true" />
              Fullscreen
            </button>
            <button
              type="button"
              className="markdown-header-button markdown-edit-button"
              disabled={!canEdit}
              title={editTitle}
              onClick={onEdit}
            >
              <Pencil size={14} aria-hidden="true" />
              Edit Markdown
            </button>
          </>
        )}
      </div>
    </header>
  );
}
