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

/** A document's text as a contents request answers it, or why it could not be read. */
export type ContentsFile =
  (MarkdownFile & { content: string }) | { path: string; error: string; status: number };

export interface ContentsReply {
  files: ContentsFile[];
  /** Paths asked for but not read: the reply had grown large enough. */
  rest: string[];
}

/** The "docs-changed" host event: documents and folders that changed on disk. */
export interface DocsChanged {
  projectId?: string;
  paths?: string[];
}
