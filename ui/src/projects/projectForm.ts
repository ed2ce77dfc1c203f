// Conversions between the project form and registry records.

/**
 * The excluded folders of the form's text: one project-relative folder per
 * line, with Windows separators and surrounding slashes tolerated, empty
 * lines and repeats dropped (the first occurrence keeps its place).
 */
export function normalizeExcludedFolders(text: string): string[] {
  const folders = text
    .split(/\r?\n|\r/)
    .map((line) =>
      line
        .trim()
        .replace(/\\/g, '/')
        .replace(/^\/+|\/+$/g, ''),
    )
    .filter(Boolean);
  return [...new Set(folders)];
}

/** The form's text of a record's excluded folders. */
export function excludedFoldersText(folders: readonly string[] | null | undefined): string {
  return (folders ?? []).join('\n');
}

/** A folder's own name: the last non-empty part of its path ("/" or "\" separated). */
export function folderNameFromPath(path: string): string {
  const parts = path.split(/[/\\]/).filter(Boolean);
  return parts[parts.length - 1] ?? '';
}
