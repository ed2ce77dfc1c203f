import { Check, FileText, Maximize2, Pencil, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { formatModified, formatSize, modifierLabel } from '../workspaceRules';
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
