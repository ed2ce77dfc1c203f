// The exported file: one self-contained HTML text with the rendered document,
// its theme, its outline, find, the saved state of fields, a zoom view and
// flow playback, with no library and nothing from the network. Whoever opens
// it may not trust what wrote the document, so the file carries a policy of
// its own that runs only its own script and styles.

import { buildHeadingTree, extractHeadings, type HeadingNode } from '../markdown';
import { renderExportBody } from './body';
import { escapeAttribute, escapeText, scriptJson } from './escape';
import { exportPageScript, exportPrintScript, type PageScriptConfig } from './pageScript';
import { exportStyleSheet } from './styles';
import { mergeExportTheme, type ExportTheme } from './theme';

export type ExportMode = 'download' | 'print';

export interface ExportDocumentInput {
  activeProjectId?: string;
  content: string;
  exportTheme?: Partial<ExportTheme> | null;
  filePath?: string;
  projectRoot?: string;
  title?: string;
  /** An already rendered body; else the body is rendered here. */
  bodyHtml?: string;
  exportedAt?: string;
  mode?: ExportMode;
  /** The page's theme value, for the colours of diagrams. */
  theme?: string;
  /** The host prints the document itself: no print script, no print buttons. */
  nativePrint?: boolean;
  /** Accepted and not written: the file does not say where in the app it came from. */
  sourceUrl?: string;
}

export const PRINT_NOTE =
  'This export opens without the dashboard shell so browser Print or Save as PDF captures only the document.';

/** The outline's markup: a node per heading, its children nested under it. */
export function exportMapMarkup(tree: readonly HeadingNode[]): string {
  if (tree.length === 0)
    return '<div class="export-map-empty">No headings found in this document.</div>';
  const node = (n: HeadingNode): string =>
    `<div class="export-map-node" data-heading-level="${n.level}">` +
    `<button type="button" class="export-map-link" data-heading-link="${escapeAttribute(n.id)}">${escapeText(n.text)}</button>` +
    (n.children.length
      ? `<div class="export-map-children">${n.children.map(node).join('')}</div>`
      : '') +
    '</div>';
  return tree.map(node).join('');
}

/** "1/5/2025, 3:04:05 PM" for a time the clock can read; else the text as given. */
export function formatExportTime(time: string): string {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return time;
  // Newer ICU data separates the hour from AM/PM with a narrow no-break space.
  return date.toLocaleString('en-US').replace(/[\u202f\u00a0]/g, ' ');
}

/** The texts that differ between two exports of the same document, and their parts. */
interface Parts {
  title: string;
  time: string;
  mode: ExportMode;
  nativePrint: boolean;
  filePath: string;
  theme: ExportTheme;
  tree: HeadingNode[];
  headingCount: number;
  body: string;
  script: string;
  printScript: string | null;
  styleSheet: string;
}

function parts(input: ExportDocumentInput, body: string): Parts {
  const mode: ExportMode = input.mode === 'print' ? 'print' : 'download';
  const nativePrint = input.nativePrint === true;
  const title = input.title || input.filePath || 'Markdown export';
  const outline = extractHeadings(input.content, 4);
  const theme = mergeExportTheme(input.exportTheme);
  const config: PageScriptConfig = {
    lines: input.content.split(/\r\n|\r|\n/),
    title,
    saveState: mode === 'download',
  };
  return {
    title,
    time: input.exportedAt || new Date().toISOString(),
    mode,
    nativePrint,
    filePath: input.filePath ?? '',
    theme,
    tree: buildHeadingTree(outline),
    headingCount: outline.length,
    body,
    script: `(${exportPageScript.toString()})(${scriptJson(config)});`,
    printScript: mode === 'print' && !nativePrint ? `(${exportPrintScript.toString()})();` : null,
    styleSheet: exportStyleSheet(theme),
  };
}

/** The `style` elements a body brings (diagram drawings carry their own), as the page will read them. */
export function bodyStyleTexts(body: string): string[] {
  if (typeof document === 'undefined' || !body.includes('<style')) return [];
  // Only the style elements are parsed (inside an SVG, as a drawing holds
  // them): the body may be tens of megabytes of embedded images.
  const template = document.createElement('template');
  template.innerHTML = `<svg>${(body.match(STYLE_ELEMENT) ?? []).join('')}</svg>`;
  return Array.from(template.content.querySelectorAll('style'), (s) => s.textContent ?? '');
}

// Serialised markup never holds "</style" inside a style element's text.
const STYLE_ELEMENT = /<style\b[^>]*>[\s\S]*?<\/style>/gi;

async function sha256Source(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  let binary = '';
  for (const byte of new Uint8Array(digest)) binary += String.fromCharCode(byte);
  return `'sha256-${btoa(binary)}'`;
}

/**
 * The file's own policy: its scripts and style elements by their hashes (a
 * copy saved from the file keeps them, which nonces would not survive), style
 * attributes (the drawings are made of them), images and fonts from inside
 * the file, nothing else: no network, no other script, no forms, no frames.
 */
export async function exportPolicy(scripts: string[], styles: string[]): Promise<string> {
  const scriptHashes = await Promise.all(scripts.map(sha256Source));
  const styleHashes = await Promise.all([...new Set(styles)].map(sha256Source));
  return [
    "default-src 'none'",
    `script-src ${scriptHashes.join(' ')}`,
    `style-src ${styleHashes.join(' ')}`,
    `style-src-elem ${styleHashes.join(' ')}`,
    "style-src-attr 'unsafe-inline'",
    'img-src data:',
    'font-src data:',
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join('; ');
}

function markup(p: Parts, policy: string): string {
  const printing = p.mode === 'print' && !p.nativePrint;
  const findCard =
    '<section class="export-card export-find" aria-label="Find in document">' +
    '<span class="export-card-label">Find in document</span>' +
    '<div class="export-search-row">' +
    '<span class="export-search-icon" aria-hidden="true">⌕</span>' +
    '<input type="search" placeholder="Keyword or phrase" aria-label="Find in document" data-export-search-input="true">' +
    '<button type="button" class="export-icon-button" aria-label="Clear search" data-export-search-clear="true">×</button>' +
    '</div>' +
    '<p class="export-search-status" data-export-search-status="true">Type to highlight matches in this file.</p>' +
    '<div class="export-search-steps">' +
    '<button type="button" class="export-icon-button" aria-label="Previous match" data-export-search-prev="true" disabled>↑</button>' +
    '<button type="button" class="export-icon-button" aria-label="Next match" data-export-search-next="true" disabled>↓</button>' +
    '</div>' +
    '<div class="export-search-results" data-export-search-results="true" hidden></div>' +
    '</section>';
  const saveCard =
    p.mode === 'download'
      ? '<section class="export-card export-save" aria-label="Save state">' +
        '<span class="export-card-label">Save state</span>' +
        '<button type="button" class="export-save-button" data-export-save-state="true">Download with current state</button>' +
        '<span class="export-save-status" data-export-save-status="true" role="status"></span>' +
        '</section>'
      : '';
  const printActions = printing
    ? '<div class="export-print-actions">' +
      '<button type="button" data-export-print="true">Print document</button>' +
      '<button type="button" data-export-close="true">Close tab</button>' +
      '</div>' +
      `<p class="export-print-note">${escapeText(PRINT_NOTE)}</p>`
    : '';
  return (
    '<!doctype html>\n<html lang="en">\n<head>\n' +
    '<meta charset="utf-8">\n' +
    `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(policy)}">\n` +
    '<meta name="viewport" content="width=device-width, initial-scale=1">\n' +
    `<title>${escapeText(p.title)}</title>\n` +
    '<meta name="generator" content="SCRIVLET markdown export">\n' +
    `<meta name="x-export-source-path" content="${escapeAttribute(p.filePath)}">\n` +
    `<meta name="x-exported-at" content="${escapeAttribute(p.time)}">\n` +
    `<style>${p.styleSheet}</style>\n` +
    `<script>${p.script}</script>\n` +
    (p.printScript ? `<script>${p.printScript}</script>\n` : '') +
    '</head>\n<body>\n' +
    '<main class="export-shell" data-export-document-root="true">\n' +
    '<header class="export-header">' +
    `<p class="export-kicker">${p.mode === 'print' ? 'Print-ready export' : 'Standalone HTML export'}</p>` +
    `<h1 class="export-title">${escapeText(p.title)}</h1>` +
    `<p class="export-meta">Exported: ${escapeText(formatExportTime(p.time))}</p>` +
    printActions +
    '</header>\n' +
    '<section class="export-layout">\n' +
    '<aside class="export-map" aria-label="Document map">' +
    '<div class="export-map-header">' +
    '<span class="export-map-icon" aria-hidden="true">≣</span>' +
    '<div class="export-map-heading"><span class="export-map-label">Document map</span>' +
    `<span class="export-map-count">${p.headingCount} headings</span></div>` +
    '<span class="export-map-badge" aria-hidden="true">↗</span>' +
    '</div>' +
    '<div class="export-map-body">' +
    findCard +
    saveCard +
    `<nav class="export-map-tree" aria-label="Headings">${exportMapMarkup(p.tree)}</nav>` +
    '</div></aside>\n' +
    // The body is the renderer's sanitised output: written as it is.
    `<article class="export-paper"><div class="markdown-body">${p.body}</div></article>\n` +
    '</section>\n</main>\n' +
    '<div class="md-lightbox-overlay" data-lightbox-overlay="true" role="dialog" aria-modal="true" aria-label="Enlarged view" hidden>' +
    '<div class="md-lightbox-toolbar">' +
    '<button type="button" aria-label="Zoom out" data-lightbox-zoom-out="true">−</button>' +
    '<span class="md-lightbox-level" data-lightbox-zoom-level="true">100%</span>' +
    '<button type="button" aria-label="Zoom in" data-lightbox-zoom-in="true">+</button>' +
    '</div>' +
    '<button type="button" class="md-lightbox-close" aria-label="Close" data-lightbox-close="true">×</button>' +
    '<div class="md-lightbox-content" data-lightbox-content="true">' +
    '<div class="md-lightbox-zoom-wrap" data-lightbox-zoom-wrap="true"></div>' +
    '</div></div>\n' +
    '</body>\n</html>\n'
  );
}

/** The exported file around a rendered body. */
export async function composeExportDocument(
  input: ExportDocumentInput,
  body: string,
): Promise<string> {
  const p = parts(input, body);
  const scripts = [p.script, ...(p.printScript ? [p.printScript] : [])];
  const policy = await exportPolicy(scripts, [p.styleSheet, ...bodyStyleTexts(body)]);
  return markup(p, policy);
}

/** The whole exported file; renders the body unless it is given. */
export async function buildExportDocument(input: ExportDocumentInput): Promise<string> {
  let body = input.bodyHtml;
  if (body === undefined) body = await renderExportBody(input, input.theme ?? 'dark');
  return composeExportDocument(input, body);
}
