// Mermaid's colours come from the app's theme: read live from the page's
// custom properties when the page shows that theme, else from the built-in
// palette of the theme, so that a diagram rendered for another theme (or off
// the page) still matches it.

export const PALETTE_KEYS = [
  'accent',
  'accentStrong',
  'bgBase',
  'bgElevated',
  'bgSoft',
  'bgSurfaceStrong',
  'border',
  'borderStrong',
  'codeBg',
  'statusDone',
  'statusFail',
  'statusInProgress',
  'statusNotStarted',
  'textMuted',
  'textPrimary',
  'textSecondary',
] as const;

export type PaletteKey = (typeof PALETTE_KEYS)[number];
export type Palette = Record<PaletteKey, string>;

/** The custom property a palette key is read from: accentStrong → --accent-strong. */
export function paletteVariable(key: PaletteKey): string {
  return `--${key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`;
}

export const mermaidPalettes: Readonly<Record<string, Palette>> = {
  dark: {
    accent: '#7dd3fc',
    accentStrong: '#38bdf8',
    bgBase: '#07111f',
    bgElevated: '#12203a',
    bgSoft: 'rgba(148, 163, 184, 0.08)',
    bgSurfaceStrong: '#0f1b31',
    border: 'rgba(148, 163, 184, 0.18)',
    borderStrong: 'rgba(148, 163, 184, 0.28)',
    codeBg: '#0d1729',
    statusDone: '#16a34a',
    statusFail: '#dc2626',
    statusInProgress: '#d97706',
    statusNotStarted: '#64748b',
    textMuted: '#7d91b2',
    textPrimary: '#f8fbff',
    textSecondary: '#c2d2eb',
  },
  light: {
    accent: '#0369a1',
    accentStrong: '#0ea5e9',
    bgBase: '#f4f8fb',
    bgElevated: 'rgba(255, 255, 255, 0.96)',
    bgSoft: 'rgba(148, 163, 184, 0.14)',
    bgSurfaceStrong: '#ffffff',
    border: 'rgba(148, 163, 184, 0.24)',
    borderStrong: 'rgba(100, 116, 139, 0.28)',
    codeBg: '#eff6ff',
    statusDone: '#16a34a',
    statusFail: '#dc2626',
    statusInProgress: '#d97706',
    statusNotStarted: '#64748b',
    textMuted: '#64748b',
    textPrimary: '#0f172a',
    textSecondary: '#334155',
  },
  vintage: {
    accent: '#8a5a31',
    accentStrong: '#b7793a',
    bgBase: '#efe2c6',
    bgElevated: 'rgba(252, 245, 229, 0.96)',
    bgSoft: 'rgba(108, 78, 48, 0.08)',
    bgSurfaceStrong: '#fff8e8',
    border: 'rgba(122, 88, 55, 0.2)',
    borderStrong: 'rgba(99, 71, 47, 0.32)',
    codeBg: '#f3e3c1',
    statusDone: '#2f7a45',
    statusFail: '#a23224',
    statusInProgress: '#9a5c15',
    statusNotStarted: '#7b6a58',
    textMuted: '#8b6d4d',
    textPrimary: '#352515',
    textSecondary: '#654a2d',
  },
  mediterranean: {
    accent: '#1b6ca8',
    accentStrong: '#2490d8',
    bgBase: '#f7f2eb',
    bgElevated: 'rgba(255, 252, 247, 0.96)',
    bgSoft: 'rgba(28, 72, 120, 0.06)',
    bgSurfaceStrong: '#fffaf4',
    border: 'rgba(28, 72, 120, 0.16)',
    borderStrong: 'rgba(28, 72, 120, 0.26)',
    codeBg: '#e8f2fb',
    statusDone: '#4a7c35',
    statusFail: '#b84e34',
    statusInProgress: '#1b6ca8',
    statusNotStarted: '#7a8fa8',
    textMuted: '#5a7a9e',
    textPrimary: '#1a2640',
    textSecondary: '#2e4a6e',
  },
};

/** The built-in palette of a theme; an unknown name gets the dark one. */
export function builtInPalette(theme: string): Palette {
  return Object.hasOwn(mermaidPalettes, theme) ? mermaidPalettes[theme] : mermaidPalettes.dark;
}

/** Where the live palette is read: the page's root element and its computed style. */
export interface PaletteSource {
  theme: string | null;
  value(variable: string): string;
}

function pageSource(): PaletteSource | null {
  if (typeof document === 'undefined' || typeof getComputedStyle === 'undefined') return null;
  const root = document.documentElement;
  const style = getComputedStyle(root);
  return { theme: root.getAttribute('data-theme'), value: (v) => style.getPropertyValue(v) };
}

/**
 * The palette of `theme`: live from the page when the page shows that theme
 * and has every colour, else built in.
 */
export function themePalette(theme: string, source: PaletteSource | null = pageSource()): Palette {
  if (source && source.theme === theme) {
    const live = {} as Palette;
    let complete = true;
    for (const key of PALETTE_KEYS) {
      const value = source.value(paletteVariable(key)).trim();
      if (!value) complete = false;
      live[key] = value;
    }
    if (complete) return live;
  }
  return builtInPalette(theme);
}

/** Mermaid's variables for one palette: each colour to the roles that show it. */
export function paletteThemeVariables(palette: Palette, theme: string): Record<string, unknown> {
  const p = palette;
  const vars: Record<string, unknown> = {
    fontFamily: 'var(--font-body, -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif)',
    fontSize: '14px',
    darkMode: theme === 'dark',
    background: p.bgBase,
  };
  const roles: [string, string[]][] = [
    [
      p.accent,
      [
        'lineColor',
        'primaryBorderColor',
        'nodeBorder',
        'actorBorder',
        'actorLineColor',
        'activeTaskBorderColor',
      ],
    ],
    [
      p.bgSurfaceStrong,
      ['mainBkg', 'primaryColor', 'nodeBkg', 'actorBkg', 'taskBkgColor', 'sectionBkgColor2'],
    ],
    [
      p.bgElevated,
      [
        'tertiaryColor',
        'clusterBkg',
        'edgeLabelBackground',
        'labelBoxBkgColor',
        'activeTaskBkgColor',
        'sectionBkgColor',
      ],
    ],
    [p.codeBg, ['secondaryColor', 'noteBkgColor', 'altSectionBkgColor']],
    [p.bgSoft, ['doneTaskBkgColor']],
    [p.border, ['tertiaryBorderColor', 'gridColor']],
    [
      p.borderStrong,
      [
        'secondaryBorderColor',
        'clusterBorder',
        'labelBoxBorderColor',
        'noteBorderColor',
        'taskBorderColor',
        'doneTaskBorderColor',
      ],
    ],
    [
      p.textPrimary,
      [
        'primaryTextColor',
        'textColor',
        'titleColor',
        'nodeTextColor',
        'actorTextColor',
        'noteTextColor',
        'signalColor',
        'signalTextColor',
        'relationLabelColor',
        'taskTextColor',
        'taskTextLightColor',
        'taskTextDarkColor',
      ],
    ],
    [
      p.textSecondary,
      [
        'secondaryTextColor',
        'tertiaryTextColor',
        'labelTextColor',
        'loopTextColor',
        'taskTextOutsideColor',
      ],
    ],
  ];
  for (const [colour, names] of roles) for (const name of names) vars[name] = colour;
  const fills = [p.bgSurfaceStrong, p.codeBg, p.bgElevated, p.bgSoft];
  for (let i = 0; i < 8; i++) vars[`fillType${i}`] = fills[i % 4];
  const actors = [
    p.statusDone,
    p.accentStrong,
    p.statusInProgress,
    p.statusFail,
    p.accent,
    p.statusNotStarted,
  ];
  actors.forEach((colour, i) => (vars[`actor${i}`] = colour));
  return vars;
}

/** Mermaid's theme variables for the app theme `theme`. */
export function mermaidThemeVariables(
  theme: string,
  source: PaletteSource | null = pageSource(),
): Record<string, unknown> {
  return paletteThemeVariables(themePalette(theme, source), theme);
}

/**
 * What a diagram's own `%%{init}%%` may not change: Mermaid's own list, and
 * the options whose text goes into the diagram's stylesheet as it is, where
 * it could load images from anywhere.
 */
export const MERMAID_SECURE_KEYS = [
  'secure',
  'securityLevel',
  'startOnLoad',
  'maxTextSize',
  'suppressErrorRendering',
  'maxEdges',
  'themeCSS',
  'fontFamily',
  'altFontFamily',
];

/**
 * Mermaid's whole configuration for a render in `theme`; the export renders
 * with the same. "strict": a diagram's text is untrusted, so its labels are
 * sanitised and its click callbacks never run.
 */
export function mermaidConfig(theme: string, source?: PaletteSource | null) {
  return {
    startOnLoad: false,
    securityLevel: 'strict' as const,
    suppressErrorRendering: true,
    theme: 'base' as const,
    themeVariables: mermaidThemeVariables(theme, source),
    secure: MERMAID_SECURE_KEYS,
  };
}
