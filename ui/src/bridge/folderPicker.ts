// The host's native folder picker.

import { hostErrorMessage } from './desktop';

/** Title of the picker that chooses a project folder. */
export const CHOOSE_PROJECT_FOLDER_TITLE = 'Choose a project folder';

/**
 * Lets the user choose one folder for a project, starting at `startPath`
 * when one is given. Resolves with the chosen path, or null when the user
 * cancelled; outside the desktop app there is no picker and the answer is
 * null. A host failure rejects with an Error carrying the host's message.
 */
export async function chooseProjectFolder(startPath?: string): Promise<string | null> {
  const host = typeof window === 'undefined' ? undefined : window.__scrivlet;
  if (!host) return null;
  let chosen: unknown;
  try {
    chosen = await host.pickFolder({
      title: CHOOSE_PROJECT_FOLDER_TITLE,
      defaultPath: startPath ?? '',
    });
  } catch (reason) {
    throw new Error(hostErrorMessage(reason), { cause: reason });
  }
  return typeof chosen === 'string' ? chosen : null;
}
