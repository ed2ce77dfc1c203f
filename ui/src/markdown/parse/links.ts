// Where a link or image of a document points: another document, a source
// file, a project file, or the outside world.

// The bridge's addresses alone: the parse worker uses these rules too.
import { apiUrl, encodePathSegments, isDesktopApp, projectAssetUrl } from '../../bridge/urls';
import { isCodeFilePath } from './codeRefs';

function safeDecode(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * The project-relative path a link target names, seen from the document at
 * `basePath`; "" for an empty target. `/docs/…` is an app route, an absolute
 * path inside the project folder is made relative, any other leading "/" is
 * the project root.
 */
export function resolveDocHref(
  basePath: string,
  href: string,
  projectRoot?: string | null,
): string {
  if (!href) return '';
  const target = safeDecode(href);
  if (target.startsWith('/docs/')) return target.slice('/docs/'.length);
  if (target.startsWith('/')) {
    const root = (projectRoot ?? '').replace(/\/+$/, '');
    if (root && (target === root || target.startsWith(`${root}/`))) {
      return target.slice(root.length).replace(/^\/+/, '');
    }
    return target.slice(1);
  }
  const segments = (basePath ?? '')
    .split('/')
    .slice(0, -1)
    .filter((s) => s !== '');
  for (const segment of target.replace(/^\.\//, '').split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') segments.pop();
    else segments.push(segment);
  }
  return segments.join('/');
}

/** The page route of a document. */
export function documentRoute(path: string): string {
  return `/docs/${encodePathSegments(path)}`;
}

/** The URL through which the page loads a project file; `desktop`: inside the desktop app. */
export function docAssetUrl(
  path: string,
  projectId: string | null | undefined,
  desktop = isDesktopApp(),
): string {
  if (desktop) return projectAssetUrl(path, projectId ?? null);
  return apiUrl(`/api/markdown-files/asset/${encodePathSegments(path)}`, projectId ?? '');
}

/** True for a Markdown document's path. */
export function isMarkdownPath(path: string): boolean {
  return /\.md$/i.test(path);
}

/** True for an http or https URL, letters in any case. */
export function isWebUrl(href: string): boolean {
  return /^https?:/i.test(href);
}

/** The scheme of a URL, lower-cased, or "" when it has none. */
export function urlScheme(url: string): string {
  const m = /^([^:/?#]*):/.exec(url);
  return m ? m[1].toLowerCase() : '';
}

export type LinkTarget =
  | { kind: 'external'; href: string }
  | { kind: 'anchor'; href: string }
  /** A target the page cannot use (empty, or emptied by the URL filter). */
  | { kind: 'none' }
  /** Another scheme the URL filter lets through (irc, xmpp…): left to the host. */
  | { kind: 'other'; href: string }
  /** `fragment` is "" or begins with "#". */
  | { kind: 'document'; href: string; path: string; fragment: string }
  | { kind: 'code'; href: string; path: string; fragment: string }
  | { kind: 'file'; href: string; path: string };

export interface LinkContext {
  basePath: string;
  projectRoot?: string | null;
  projectId?: string | null;
  /** Whether source files can open in the code viewer. */
  canOpenCode: boolean;
  /** Whether the page runs in the desktop app; asked of the page when not given (a worker cannot tell). */
  desktop?: boolean;
}

/** How a link of a document behaves, from its (already filtered) href. */
export function classifyLink(href: string, ctx: LinkContext): LinkTarget {
  if (isWebUrl(href) || href.startsWith('mailto:')) return { kind: 'external', href };
  if (href.startsWith('#')) return { kind: 'anchor', href };
  if (href.trim() === '') return { kind: 'none' };
  if (urlScheme(href)) return { kind: 'other', href };
  const path = resolveDocHref(ctx.basePath, href, ctx.projectRoot);
  if (!path) return { kind: 'none' };
  const hash = path.indexOf('#');
  const file = hash < 0 ? path : path.slice(0, hash);
  const fragment = hash < 0 ? '' : path.slice(hash);
  // A document link with a fragment (guide.md#setup) still opens the document.
  if (isMarkdownPath(file)) {
    return { kind: 'document', href: documentRoute(file) + fragment, path: file, fragment };
  }
  // The fragment stays a fragment: encoded into the path it would name another file.
  const assetHref = docAssetUrl(file, ctx.projectId, ctx.desktop) + fragment;
  if (ctx.canOpenCode && isCodeFilePath(file) && !/\.html?$/i.test(file)) {
    return { kind: 'code', href: assetHref, path: file, fragment };
  }
  return { kind: 'file', href: assetHref, path: file };
}

/** The URL an image loads from. */
export function imageSource(src: string, ctx: LinkContext): string {
  if (!src.trim()) return '';
  if (isWebUrl(src)) return src;
  const path = resolveDocHref(ctx.basePath, src, ctx.projectRoot);
  return path ? docAssetUrl(path, ctx.projectId, ctx.desktop) : '';
}
