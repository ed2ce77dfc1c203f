// The theme an export carries: the page's colours and fonts at the moment of
// the export, read from the root element's custom properties, so that the
// file looks like what the reader was looking at.

export type ExportColorScheme = 'dark' | 'light';

export interface ExportTheme {
  colorScheme: ExportColorScheme;
  variables: Record<string, string>;
}

/** The properties an export carries, each with the night theme's value as its default. */
export const exportThemeVariables: Readonly<Record<string, string>> = {
  '--bg-base': '#07111f',
  '--bg-surface': 'rgba(12, 23, 40, 0.8)',
  '--bg-surface-strong': '#0f1b31',
  '--bg-elevated': 'rgba(18, 31, 53, 0.94)',
  '--bg-soft': 'rgba(148, 163, 184, 0.08)',
  '--text-primary': '#f8fbff',
  '--text-secondary': '#c2d2eb',
  '--text-muted': '#7d91b2',
  '--border': 'rgba(148, 163, 184, 0.18)',
  '--border-strong': 'rgba(148, 163, 184, 0.28)',
  '--accent': '#7dd3fc',
  '--code-bg': '#0d1729',
  '--code-copy-bg': 'rgba(148, 163, 184, 0.08)',
  '--code-copy-border': 'rgba(148, 163, 184, 0.18)',
  '--markdown-link': '#7dd3fc',
  '--markdown-code': '#e2e8f0',
  '--hljs-title': '#7dd3fc',
  '--hljs-string': '#86efac',
  '--hljs-number': '#fca5a5',
  '--hljs-keyword': '#f0abfc',
  '--hljs-comment': '#94a3b8',
  '--ambient-gradient': 'linear-gradient(180deg, #07111f 0%, #0a1325 100%)',
  '--font-body': "14px/1.5 -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif",
  '--font-display': "'Syne', sans-serif",
  '--font-mono': "'JetBrains Mono', monospace",
};

/** "dark" stays dark; every other scheme (none, "normal", "light dark") is light. */
export const exportColorScheme = (value: unknown): ExportColorScheme =>
  typeof value === 'string' && value.trim() === 'dark' ? 'dark' : 'light';

/**
 * The theme of the live page: each property's computed value on the root
 * element (trimmed; an empty one keeps its default) and the root's colour
 * scheme. Without a root element, the defaults.
 */
export function readExportTheme(
  root: Element | null = globalThis.document?.documentElement ?? null,
): ExportTheme {
  const variables = { ...exportThemeVariables };
  if (!root) return { colorScheme: 'dark', variables };
  const style = getComputedStyle(root);
  for (const name of Object.keys(variables)) {
    const value = style.getPropertyValue(name).trim();
    if (value) variables[name] = value;
  }
  return { colorScheme: exportColorScheme(style.getPropertyValue('color-scheme')), variables };
}

// A value that could end its declaration, its rule or the style element.
const UNSAFE_VALUE = /[<>{};\\]/;

/**
 * A theme as the exported file writes it: the given variables over the
 * defaults (only the known properties, and only values that stay inside their
 * declaration), and its scheme.
 */
export function mergeExportTheme(theme: Partial<ExportTheme> | null | undefined): ExportTheme {
  const variables = { ...exportThemeVariables };
  const given = theme?.variables ?? {};
  for (const name of Object.keys(variables)) {
    const value = given[name];
    if (typeof value === 'string' && value.trim() && !UNSAFE_VALUE.test(value))
      variables[name] = value.trim();
  }
  return { colorScheme: exportColorScheme(theme?.colorScheme), variables };
}
