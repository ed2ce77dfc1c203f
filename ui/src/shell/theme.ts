// The four colour themes and how the choice is remembered.

export type Theme = 'dark' | 'light' | 'vintage' | 'mediterranean';

export interface ThemeOption {
  value: Theme;
  /** Full name, used in the tooltip "Switch to <label> theme". */
  label: string;
  /** Button text of the theme picker. */
  shortLabel: string;
}

export const THEMES: readonly ThemeOption[] = [
  { value: 'dark', label: 'Night', shortLabel: 'Night' },
  { value: 'light', label: 'Paper', shortLabel: 'Paper' },
  { value: 'vintage', label: 'Vintage', shortLabel: 'Vintage' },
  { value: 'mediterranean', label: 'Mediterranean', shortLabel: 'Aegean' },
];

export const DEFAULT_THEME: Theme = 'dark';

/** Local-storage key of the chosen theme (shared with the browser dashboard). */
export const THEME_STORAGE_KEY = 'scrivlet-dashboard-theme';

/** A known theme, or the default for anything else (stale or hand-edited storage). */
export function normalizeTheme(value: unknown): Theme {
  return THEMES.some((t) => t.value === value) ? (value as Theme) : DEFAULT_THEME;
}

/** Native form controls and scroll bars follow the theme's lightness. */
export function colorSchemeOf(theme: Theme): 'dark' | 'light' {
  return theme === 'dark' ? 'dark' : 'light';
}
