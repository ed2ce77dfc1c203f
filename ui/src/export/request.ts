// What an export is made from, taken at the moment a button is pressed, so
// that a change on disk during the export does not change what is exported.

import type { ExportTheme } from './theme';

export interface ExportRequest {
  activeProjectId: string;
  /** The document's saved text (never the editor's draft). */
  content: string;
  exportTheme: ExportTheme;
  exportedAt: string;
  filename: string;
  /** Project-relative path of the document. */
  filePath: string;
  projectRoot: string;
  sourceUrl: string;
  title: string;
}

export const NO_DOCUMENT = 'No markdown document is selected.';
export const NOT_RENDERED = 'Export is unavailable until the rendered document finishes loading.';

const MD_SUFFIX = /\.md$/i;

/** The file name an export is proposed under: docs/My Guide.md → docs-my-guide.html. */
export function exportFileName(path: string): string {
  const stem = (path || 'document')
    .replace(MD_SUFFIX, '')
    .replace(/[^\p{L}\p{N}]+/gu, '-')
    .replace(/^-+|-+$/g, '')
    .toLowerCase();
  return `${stem || 'document'}.html`;
}

/** The document's title: its file name without ".md", else its path without it. */
export function exportTitle(path: string, name: string | null | undefined): string {
  return name ? name.replace(MD_SUFFIX, '') : path.replace(MD_SUFFIX, '');
}

export interface ExportSource {
  projectId: string | null | undefined;
  projectRoot: string | null | undefined;
  /** The open document's path; empty when none is open. */
  path: string;
  /** The file name the host reported, when it has. */
  name?: string | null;
  content: string;
  /** The absolute URL of the document's route. */
  sourceUrl: string;
  theme: ExportTheme;
  now?: Date;
}

/** The request of an export; throws the message the page shows after "Export failed: ". */
export function buildExportRequest(source: ExportSource): ExportRequest {
  if (!source.path) throw new Error(NO_DOCUMENT);
  if (!source.content.trim()) throw new Error(NOT_RENDERED);
  return {
    activeProjectId: source.projectId ?? '',
    content: source.content,
    exportTheme: source.theme,
    exportedAt: (source.now ?? new Date()).toISOString(),
    filename: exportFileName(source.path),
    filePath: source.path,
    projectRoot: source.projectRoot ?? '',
    sourceUrl: source.sourceUrl,
    title: exportTitle(source.path, source.name),
  };
}
