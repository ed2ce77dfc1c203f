// Payloads of the host commands and events that the user interface reads.

/** The host's error envelope. */
export interface ApiErrorEnvelope {
  error: string;
  status: number;
}

/** One registered project folder. */
export interface Project {
  id: string;
  name: string;
  folderPath: string;
  enabled: boolean;
  excludedMarkdownFolders: string[];
  createdAt: string;
  updatedAt: string;
}

export interface ProjectsPayload {
  projects: Project[];
}

export interface ProjectEnvelope {
  project: Project;
}

/** A project file as sent by `read_markdown_asset`. */
export interface EncodedAsset {
  mime: string;
  base64: string;
}

/** What the host knows about a path dropped on the window. */
export interface DroppedPath {
  path: string;
  name: string;
  isDirectory: boolean;
}

/** A drag-and-drop event of the web view; `paths` is filled for "drop". */
export interface DragDropPayload {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths?: string[];
}

/** A kept draft as `save_draft` answers it: everything but the text. */
export interface MarkdownDraftInfo {
  /** Project-relative, without "." or empty components. */
  path: string;
  savedAt: string;
  /** The `lastModified` of the disk version the draft started from. */
  baseLastModified: string | null;
  /** SHA-256 of that version's text in hexadecimal; compare with `contentHash` of the disk text. */
  baseHash: string | null;
}

/** A kept draft with its text, as `read_draft` answers it. */
export interface MarkdownDraft extends MarkdownDraftInfo {
  content: string;
}

/** One draft of a project's list. */
export interface MarkdownDraftEntry {
  path: string;
  savedAt: string;
}

export interface MarkdownDraftsPayload {
  drafts: MarkdownDraftEntry[];
}

/** The disk version a draft started from; its text is sent so that the host hashes it. */
export interface MarkdownDraftBase {
  lastModified?: string | null;
  content?: string | null;
}
