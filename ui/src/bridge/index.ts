// The user interface's only contact with the desktop host.

export {
  apiFetch,
  apiUrl,
  contentHash,
  desktopFetch,
  discardDraft,
  encodePathSegments,
  listDrafts,
  markdownDraftApiUrl,
  markdownFileApiUrl,
  readDraft,
  saveDraft,
} from './api';
export type { ApiQuery } from './api';
export { NOT_AVAILABLE_IN_DESKTOP } from './api';
export {
  hostErrorMessage,
  invokeCommand,
  invokeDesktopCommand,
  isDesktopApp,
  listenDragDrop,
  listenHostEvent,
  ONLY_IN_DESKTOP,
  setUnsavedChangesFlag,
} from './desktop';
export { chooseProjectFolder, CHOOSE_PROJECT_FOLDER_TITLE } from './folderPicker';
export {
  isProjectAssetUrl,
  parseProjectAssetUrl,
  PROJECT_ASSET_PREFIX,
  projectAssetUrl,
  readProjectAssetAsDataUrl,
} from './projectAsset';
export type { ProjectAssetRef } from './projectAsset';
export { desktopRoutes, matchDesktopRoute, parseRequestBody } from './routes';
export type { ApiRequestInit, ApiRequestInput, DesktopRoute, MatchedRoute } from './routes';
export type * from './types';
