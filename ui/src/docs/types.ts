// Payloads of the document requests and the change events that the docs workspace reads.

/** One Markdown file of a project listing; `content` is present when asked for. */
export interface MarkdownEntry {
  path: string;
  name: string;
  /** The folder part of `path`, "." for the project root. */
  dir: string;
  size: number;
  lastModified: string;
  content?: string;
}

/** One document as read or just saved. */
export interface MarkdownFile {
  path: string;
  name: string;
  content?: string;
  size: number;
  lastModified: string;
}

/** The "docs-changed" host event: documents and folders that changed on disk. */
export interface DocsChanged {
  projectId?: string;
  paths?: string[];
}
