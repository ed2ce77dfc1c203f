// The page's one writer to the host's drafts store, shared by every instance
// of the workspace, so that a document's calls stay in order even when the
// workspace is drawn anew (another route, another project).

import {
  discardDraft,
  readDraft,
  saveDraft,
  type MarkdownDraft,
  type MarkdownDraftBase,
} from '../../bridge';
import { DraftWriter, type DraftKey } from './draftWriter';

export const draftWriter = new DraftWriter<MarkdownDraftBase>({
  save: (key, content, base) => saveDraft(key.projectId, key.path, content, base),
  discard: (key) => discardDraft(key.projectId, key.path),
});

/**
 * The kept draft of a document, read after every write for it has reached
 * the store; null when there is none or the store cannot be read.
 */
export async function readKeptDraft(key: DraftKey): Promise<MarkdownDraft | null> {
  await draftWriter.flush(key);
  try {
    return await readDraft(key.projectId, key.path);
  } catch {
    return null;
  }
}
