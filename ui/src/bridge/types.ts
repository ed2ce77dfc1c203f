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
