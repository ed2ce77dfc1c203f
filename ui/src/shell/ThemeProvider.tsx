import { useCallback, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { colorSchemeOf, normalizeTheme, THEME_STORAGE_KEY, type Theme } from './theme';
import { ThemeContext } from './useTheme';

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Theme>(() =>
    normalizeTheme(localStorage.getItem(THEME_STORAGE_KEY)),
  );

  // Before paint, so that no frame is drawn in the previous theme.
  useLayoutEffect(() => {
    const root = document.documentElement;
    root.setAttribute('data-theme', theme);
    root.style.colorScheme = colorSchemeOf(theme);
    localStorage.setItem(THEME_STORAGE_KEY, theme);
  }, [theme]);

  const setTheme = useCallback((value: unknown) => setThemeState(normalizeTheme(value)), []);
  const value = useMemo(() => ({ theme, setTheme }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
