// The title of the top bar for a page path.

function decodeOrKeep(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    // A hand-typed path with a stray "%" still gets a readable title.
    return text;
  }
}

export function pageTitleForPath(pathname: string): string {
  if (pathname.startsWith('/docs/'))
    return `Docs / ${decodeOrKeep(pathname.slice('/docs/'.length))}`;
  if (pathname === '/docs') return 'Documentation';
  if (pathname === '/graph/docs') return 'Graph / Document Graph';
  return pathname
    .split('/')
    .filter(Boolean)
    .map((segment) => segment.charAt(0).toUpperCase() + segment.slice(1))
    .join(' / ');
}

/** What the top bar shows: the active project's name before the page title. */
export function topBarTitle(pathname: string, projectName: string | undefined): string {
  const title = pageTitleForPath(pathname);
  return projectName ? `${projectName} / ${title}` : title;
}
