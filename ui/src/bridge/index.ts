// The user interface's only contact with the desktop host.

export {
  apiFetch,
  apiFetchJson,
  contentHash,
  desktopFetch,
  discardDraft,
  listDrafts,
  NOT_AVAILABLE_IN_DESKTOP,
  readDraft,
  saveDraft,
} from './api';
export type { ApiJsonAnswer } from './api';
export {
  hostErrorMessage,
  invokeCommand,
  invokeDesktopCommand,
  listenDragDrop,
  listenHostEvent,
  ONLY_IN_DESKTOP,
  setUnsavedChangesFlag,
  uploadDesktopCommand,
} from './desktop';
export { blobAsDataUrl, responseAsDataUrl } from './dataUrl';
export { chooseProjectFolder, CHOOSE_PROJECT_FOLDER_TITLE } from './folderPicker';
export {
  isProjectAssetUrl,
  parseProjectAssetUrl,
  readProjectAssetAsDataUrl,
  readProjectFileBytes,
} from './projectAsset';
export type { ProjectAssetRef } from './projectAsset';
export { desktopRoutes, matchDesktopRoute, parseRequestBody } from './routes';
export type { ApiRequestInit, ApiRequestInput, DesktopRoute, MatchedRoute } from './routes';
export type * from './types';
export {
  apiUrl,
  encodePathSegments,
  isDesktopApp,
  markdownDraftApiUrl,
  markdownFileApiUrl,
  PROJECT_ASSET_PREFIX,
  projectAssetUrl,
} from './urls';
export type { ApiQuery } from './urls';
