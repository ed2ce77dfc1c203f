// The element options of a live view of docs/a.md, for tests.

import type { ElementOptions } from './elements';

export const LIVE_OPTIONS: ElementOptions = {
  link: { basePath: 'docs/a.md', projectId: 'p', canOpenCode: false, desktop: true },
  staticMode: false,
  includeCodeCopyButton: true,
  lightbox: true,
};
