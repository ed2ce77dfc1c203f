// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { exportThemeVariables, mergeExportTheme, readExportTheme } from './theme';

describe('the export theme', () => {
  it('lists the 25 variables, the gradient defaulting to a plain night gradient', () => {
    expect(Object.keys(exportThemeVariables)).toHaveLength(25);
    expect(exportThemeVariables['--ambient-gradient']).toBe(
      'linear-gradient(180deg, #07111f 0%, #0a1325 100%)',
    );
  });

  it('merges given values over the defaults, keeping only known, harmless ones', () => {
    const merged = mergeExportTheme({
      colorScheme: 'light',
      variables: {
        '--bg-base': '  #ffffff ',
        '--accent': 'red; } body { display: none',
        '--text-primary': '</style><script>alert(1)</script>',
        '--border': '',
        '--unknown': 'blue',
      },
    });
    expect(merged.colorScheme).toBe('light');
    expect(merged.variables['--bg-base']).toBe('#ffffff');
    expect(merged.variables['--accent']).toBe(exportThemeVariables['--accent']);
    expect(merged.variables['--text-primary']).toBe(exportThemeVariables['--text-primary']);
    expect(merged.variables['--border']).toBe(exportThemeVariables['--border']);
    expect(merged.variables).not.toHaveProperty('--unknown');
  });

  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['normal', 'light'],
    ['light dark', 'light'],
    [undefined, 'light'],
  ])('scheme %j is written as %s', (scheme, expected) => {
    expect(mergeExportTheme({ colorScheme: scheme as never }).colorScheme).toBe(expected);
  });

  it('reads the live values and scheme of the root element', () => {
    const root = document.documentElement;
    root.style.setProperty('--bg-base', ' #f4f8fb ');
    root.style.setProperty('--accent', '#0369a1');
    root.style.setProperty('color-scheme', 'light');
    const theme = readExportTheme(root);
    expect(theme.colorScheme).toBe('light');
    expect(theme.variables['--bg-base']).toBe('#f4f8fb');
    expect(theme.variables['--accent']).toBe('#0369a1');
    expect(theme.variables['--code-bg']).toBe(exportThemeVariables['--code-bg']);
  });

  it('uses every default without a root element', () => {
    expect(readExportTheme(null).variables).toEqual(exportThemeVariables);
  });
});
