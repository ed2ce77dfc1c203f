import { describe, expect, it } from 'vitest';
import {
  PALETTE_KEYS,
  builtInPalette,
  mermaidConfig,
  mermaidPalettes,
  mermaidThemeVariables,
  paletteVariable,
  type PaletteSource,
} from './palettes';

/** A page showing `theme` whose custom properties are `values` (missing ones read as ""). */
const page = (theme: string | null, values: Record<string, string>): PaletteSource => ({
  theme,
  value: (variable) => values[variable] ?? '',
});

const fullLivePalette = Object.fromEntries(
  PALETTE_KEYS.map((key, i) => [paletteVariable(key), ` #0000${String(i).padStart(2, '0')} `]),
);

describe('Mermaid theme variables', () => {
  it.each([
    ['accent', '--accent'],
    ['accentStrong', '--accent-strong'],
    ['bgSurfaceStrong', '--bg-surface-strong'],
    ['statusNotStarted', '--status-not-started'],
  ] as const)('reads %s from %s', (key, variable) => {
    expect(paletteVariable(key)).toBe(variable);
  });

  it('gives every theme all sixteen colours, and the dark ones to an unknown theme', () => {
    for (const theme of ['dark', 'light', 'vintage', 'mediterranean']) {
      expect(Object.keys(mermaidPalettes[theme]).sort()).toEqual([...PALETTE_KEYS].sort());
    }
    expect(builtInPalette('solarized')).toBe(mermaidPalettes.dark);
    expect(builtInPalette('constructor')).toBe(mermaidPalettes.dark);
  });

  it.each([
    // [page, requested theme, where the colours come from]
    ['showing the theme with every colour', page('light', fullLivePalette), 'light', 'live'],
    ['showing another theme', page('dark', fullLivePalette), 'light', 'built-in'],
    [
      'missing one colour',
      page('light', { ...fullLivePalette, '--code-bg': '  ' }),
      'light',
      'built-in',
    ],
    ['absent (no page)', null, 'vintage', 'built-in'],
  ] as const)('with the page %s uses the %s palette', (_what, source, theme, from) => {
    const vars = mermaidThemeVariables(theme, source);
    const accent = from === 'live' ? '#000000' : mermaidPalettes[theme].accent;
    expect(vars.lineColor).toBe(accent);
    expect(vars.primaryBorderColor).toBe(accent);
  });

  it('maps each colour to its roles', () => {
    const p = mermaidPalettes.vintage;
    const vars = mermaidThemeVariables('vintage', null);
    expect(vars).toMatchObject({
      fontSize: '14px',
      darkMode: false,
      background: p.bgBase,
      mainBkg: p.bgSurfaceStrong,
      actorBkg: p.bgSurfaceStrong,
      clusterBkg: p.bgElevated,
      edgeLabelBackground: p.bgElevated,
      noteBkgColor: p.codeBg,
      doneTaskBkgColor: p.bgSoft,
      gridColor: p.border,
      clusterBorder: p.borderStrong,
      primaryTextColor: p.textPrimary,
      signalColor: p.textPrimary,
      labelTextColor: p.textSecondary,
      fillType0: p.bgSurfaceStrong,
      fillType3: p.bgSoft,
      fillType5: p.codeBg,
      fillType6: p.bgElevated,
      actor0: p.statusDone,
      actor1: p.accentStrong,
      actor3: p.statusFail,
      actor5: p.statusNotStarted,
    });
    expect(vars.fontFamily).toMatch(/^var\(--font-body, /);
    expect(mermaidThemeVariables('dark', null).darkMode).toBe(true);
  });

  it('initialises Mermaid strictly, on its base theme, without drawing errors', () => {
    expect(mermaidConfig('light', null)).toMatchObject({
      startOnLoad: false,
      securityLevel: 'strict',
      suppressErrorRendering: true,
      theme: 'base',
      themeVariables: { mainBkg: mermaidPalettes.light.bgSurfaceStrong },
    });
    // A document's directives can neither lower the level nor restyle the diagram.
    expect(mermaidConfig('light', null).secure).toEqual(
      expect.arrayContaining(['secure', 'securityLevel', 'themeCSS', 'fontFamily']),
    );
  });
});
