// The exported file's one style sheet. The theme's variables come first (the
// page's palette at the moment of the export); everything else refers to
// them, so that the file looks like the app without any of its style sheets.

import type { ExportTheme } from './theme';

/** The `:root` rule of a theme. Values were checked to stay within their declarations. */
export function themeRule(theme: ExportTheme): string {
  const lines = Object.entries(theme.variables).map(([name, value]) => `  ${name}: ${value};`);
  return `:root {\n${lines.join('\n')}\n  color-scheme: ${theme.colorScheme};\n}\n`;
}

const SHEET = String.raw`
*, *::before, *::after { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body {
  margin: 0;
  min-height: 100vh;
  background: var(--bg-base);
  background-image: var(--ambient-gradient);
  background-attachment: fixed;
  color: var(--text-secondary);
  font: var(--font-body);
}
button { font: inherit; color: inherit; }
.export-shell {
  width: min(1280px, calc(100vw - 32px));
  margin: 0 auto;
  padding: 32px 0 48px;
}
.export-header {
  border-radius: 20px;
  background: var(--bg-surface);
  border: 1px solid var(--border);
  padding: 24px 28px;
  margin-bottom: 24px;
  box-shadow: 0 18px 48px rgba(15, 23, 42, 0.14);
}
.export-kicker {
  margin: 0 0 6px;
  font-family: var(--font-display);
  font-size: 0.72rem;
  letter-spacing: 0.14em;
  text-transform: uppercase;
  color: var(--accent);
}
.export-title {
  margin: 0;
  font-family: var(--font-display);
  font-weight: 700;
  font-size: clamp(2rem, 4vw, 3rem);
  line-height: 1.15;
  color: var(--text-primary);
  overflow-wrap: anywhere;
}
.export-meta { margin: 10px 0 0; color: var(--text-muted); font-size: 0.85rem; }
.export-print-actions { display: flex; gap: 10px; margin-top: 16px; flex-wrap: wrap; align-items: center; }
.export-print-actions button {
  border: 1px solid var(--border-strong);
  background: var(--bg-soft);
  border-radius: 999px;
  padding: 6px 14px;
  cursor: pointer;
}
.export-print-note { margin: 12px 0 0; color: var(--text-muted); font-size: 0.82rem; }

.export-layout {
  display: grid;
  grid-template-columns: minmax(260px, 320px) minmax(0, 1fr);
  gap: 24px;
  align-items: start;
}
.export-map {
  position: sticky;
  top: 24px;
  max-height: calc(100vh - 48px);
  display: flex;
  flex-direction: column;
  border-radius: 28px;
  background: var(--bg-surface);
  border: 1px solid var(--border);
  overflow: hidden;
}
.export-map-header {
  display: flex;
  align-items: center;
  gap: 10px;
  padding: 16px 18px;
  border-bottom: 1px solid var(--border);
}
.export-map-icon {
  display: grid;
  place-items: center;
  width: 30px;
  height: 30px;
  border-radius: 10px;
  background: var(--bg-soft);
  color: var(--accent);
}
.export-map-heading { display: flex; flex-direction: column; flex: 1; min-width: 0; }
.export-map-label { font-family: var(--font-display); font-weight: 700; color: var(--text-primary); }
.export-map-count { font-size: 0.75rem; color: var(--text-muted); }
.export-map-badge {
  display: grid;
  place-items: center;
  width: 26px;
  height: 26px;
  border-radius: 50%;
  border: 1px solid var(--border-strong);
  color: var(--text-muted);
  font-size: 0.8rem;
}
.export-map-body { overflow-y: auto; padding: 14px 16px 18px; display: flex; flex-direction: column; gap: 14px; }
.export-card {
  border: 1px solid var(--border);
  border-radius: 16px;
  background: var(--bg-soft);
  padding: 12px;
}
.export-card-label {
  display: block;
  margin-bottom: 8px;
  font-family: var(--font-display);
  font-size: 0.72rem;
  letter-spacing: 0.08em;
  text-transform: uppercase;
  color: var(--text-muted);
}
.export-search-row { display: flex; align-items: center; gap: 6px; }
.export-search-icon { color: var(--text-muted); }
.export-search-row input {
  flex: 1;
  min-width: 0;
  padding: 6px 8px;
  border-radius: 10px;
  border: 1px solid var(--border-strong);
  background: var(--bg-surface-strong);
  color: var(--text-primary);
  font: inherit;
}
.export-icon-button {
  border: 1px solid var(--border);
  background: transparent;
  border-radius: 8px;
  padding: 2px 8px;
  cursor: pointer;
}
.export-icon-button:disabled { opacity: 0.45; cursor: default; }
.export-search-status { margin: 8px 0 6px; font-size: 0.78rem; color: var(--text-muted); }
.export-search-steps { display: flex; gap: 6px; }
.export-search-results { display: flex; flex-direction: column; gap: 4px; margin-top: 8px; max-height: 240px; overflow-y: auto; }
.export-search-results[hidden] { display: none; }
.export-search-result {
  display: flex;
  flex-direction: column;
  align-items: flex-start;
  text-align: left;
  border: 1px solid transparent;
  border-radius: 8px;
  background: transparent;
  padding: 4px 6px;
  cursor: pointer;
}
.export-search-result.is-active { border-color: var(--accent); background: var(--bg-surface-strong); }
.export-search-result-line { font-size: 0.7rem; color: var(--accent); }
.export-search-result-snippet {
  font-size: 0.78rem;
  overflow: hidden;
  text-overflow: ellipsis;
  white-space: nowrap;
  max-width: 100%;
}
.export-search-empty { margin: 0; font-size: 0.78rem; color: var(--text-muted); }
.export-save-button {
  border: 1px solid var(--border-strong);
  background: var(--bg-surface-strong);
  border-radius: 10px;
  padding: 6px 10px;
  cursor: pointer;
}
.export-save-status { margin-left: 8px; font-size: 0.78rem; color: var(--accent); }
.export-map-tree { display: flex; flex-direction: column; gap: 2px; }
.export-map-link {
  display: block;
  width: 100%;
  text-align: left;
  border: 0;
  background: transparent;
  padding: 4px 6px;
  border-radius: 8px;
  font-family: var(--font-display);
  font-size: 0.82rem;
  color: var(--accent);
  cursor: pointer;
  transition: transform 0.15s ease, color 0.15s ease;
}
.export-map-node[data-heading-level='3'] > .export-map-link,
.export-map-node[data-heading-level='4'] > .export-map-link { font-size: 0.74rem; }
.export-map-link:hover,
.export-map-link.is-active { color: var(--text-primary); transform: translateX(2px); }
.export-map-children { margin-left: 14px; padding-left: 8px; border-left: 1px solid var(--border); }
.export-map-empty { font-size: 0.8rem; color: var(--text-muted); }

.export-paper {
  min-width: 0;
  padding: clamp(24px, 4vw, 40px);
  border-radius: 24px;
  background: var(--bg-surface-strong);
  border: 1px solid var(--border);
}
.markdown-body { font-size: 14px; line-height: 1.75; overflow-wrap: break-word; }
.markdown-body > .md-document > :first-child { margin-top: 0; }
.markdown-body h1, .markdown-body h2, .markdown-body h3, .markdown-body h4 {
  font-family: var(--font-display);
  color: var(--text-primary);
  line-height: 1.3;
  margin: 1.6em 0 0.6em;
  break-after: avoid;
  page-break-after: avoid;
}
.markdown-body h1 { font-size: 2em; }
.markdown-body h2 { font-size: 1.5em; }
.markdown-body h3 { font-size: 1.2em; }
.markdown-body h4 { font-size: 1em; }
.markdown-body a { color: var(--markdown-link); }
.markdown-body img { max-width: 100%; height: auto; }
.markdown-body table { width: 100%; border-collapse: collapse; margin: 1em 0; }
.markdown-body th, .markdown-body td { border: 1px solid var(--border); padding: 6px 10px; text-align: left; }
.markdown-body th { background: var(--bg-soft); color: var(--text-primary); }
.markdown-body blockquote {
  margin: 1em 0;
  padding: 0 1em;
  border-left: 4px solid var(--border-strong);
  color: var(--text-muted);
}
.markdown-body code {
  font-family: var(--font-mono);
  font-size: 0.92em;
  background: var(--bg-soft);
  padding: 0.1em 0.35em;
  border-radius: 6px;
}
.markdown-body pre {
  background: var(--code-bg);
  color: var(--markdown-code);
  padding: 14px 16px;
  border-radius: 16px;
  white-space: pre-wrap;
  overflow-wrap: anywhere;
  border: 1px solid var(--border);
}
.markdown-body pre code { background: none; padding: 0; border-radius: 0; font-size: 0.9em; color: inherit; }
.markdown-body pre, .markdown-body table, .markdown-body blockquote, .markdown-body img,
.markdown-body .md-diagram, .markdown-body .md-flow-static {
  break-inside: avoid;
  page-break-inside: avoid;
}
.markdown-body .md-code-copy, .markdown-body .md-code-copy-button { display: none; }
.hljs-comment, .hljs-quote { color: var(--hljs-comment); font-style: italic; }
.hljs-keyword, .hljs-selector-tag, .hljs-literal, .hljs-built_in, .hljs-type { color: var(--hljs-keyword); }
.hljs-string, .hljs-regexp, .hljs-attr, .hljs-symbol, .hljs-template-tag { color: var(--hljs-string); }
.hljs-number, .hljs-meta { color: var(--hljs-number); }
.hljs-title, .hljs-section, .hljs-name, .hljs-function .hljs-title { color: var(--hljs-title); }
.markdown-body ul.contains-task-list, .markdown-body .task-list-item { list-style: none; }
.markdown-body hr { border: 0; border-top: 1px solid var(--border); margin: 2em 0; }

mark[data-export-search-match='true'] { background: rgba(125, 211, 252, 0.24); color: inherit; border-radius: 3px; }
mark[data-export-search-match='true'].is-active { background: rgba(125, 211, 252, 0.5); }

.md-zoomable { position: relative; cursor: zoom-in; }
.md-image-frame { display: inline-block; max-width: 100%; }
.md-zoomable-hint {
  position: absolute;
  top: 8px;
  right: 8px;
  padding: 2px 6px;
  border-radius: 6px;
  background: var(--bg-elevated);
  color: var(--text-muted);
  font-size: 0.75rem;
  opacity: 0;
  transition: opacity 0.15s ease;
}
.md-zoomable:hover > .md-zoomable-hint { opacity: 1; }
.md-diagram {
  margin: 1em 0;
  padding: 12px;
  border-radius: 16px;
  border: 1px solid var(--border);
  background: var(--bg-soft);
  overflow-x: auto;
}
.md-diagram-canvas svg { display: block; max-width: 100%; height: auto; margin: 0 auto; }
.md-diagram--drawio .md-diagram-canvas { background: #ffffff; border-radius: 10px; }
.md-diagram-error { margin: 1em 0; }
.md-diagram-notice {
  padding: 8px 12px;
  border-radius: 10px;
  border: 1px solid rgba(220, 38, 38, 0.4);
  background: rgba(220, 38, 38, 0.12);
  color: var(--text-primary);
  font-size: 0.85rem;
}
.md-flow-static { margin: 1em 0; }
.md-flow-static-frame {
  padding: 12px;
  border-radius: 16px;
  border: 1px solid var(--border);
  background: var(--bg-soft);
  overflow-x: auto;
}
.flow-playbar { display: flex; align-items: center; gap: 8px; margin-top: 8px; }
.flow-playbar-btn {
  border: 1px solid var(--border-strong);
  background: var(--bg-surface);
  border-radius: 8px;
  padding: 2px 10px;
  cursor: pointer;
}
.flow-playbar-btn--primary { color: var(--accent); }
.flow-playbar-btn:disabled { opacity: 0.45; cursor: default; }
.flow-playbar-counter { font-size: 0.8rem; color: var(--text-muted); font-family: var(--font-mono); }
.flow-svg-edge { stroke: var(--border-strong, #94a3b8); }
.flow-svg-edge--back { stroke: var(--text-muted, #94a3b8); }
.flow-svg-arrow { fill: var(--border-strong, #94a3b8); }
.flow-svg-arrow--back { fill: var(--text-muted, #94a3b8); }
.flow-svg-edge-label rect { fill: var(--bg-elevated, #12203a); }
.flow-svg-edge-label text { fill: var(--text-secondary, #c2d2eb); font-family: var(--font-mono); }
.flow-svg-node rect { fill: var(--bg-surface, #0f1b31); stroke: var(--border, #94a3b8); }
.flow-svg-node text { fill: var(--text-primary, #f8fbff); }
.flow-svg-node--active rect { stroke: var(--accent); fill: var(--bg-elevated); }
.flow-svg-node--done rect { stroke: var(--status-done, #22c55e); }
.flow-svg-edge--live { stroke: var(--accent); stroke-width: 2.2; }

.md-lightbox-overlay {
  position: fixed;
  inset: 0;
  z-index: 1000;
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  gap: 12px;
  padding: 24px;
  background: rgba(4, 10, 19, 0.84);
  backdrop-filter: blur(4px);
  -webkit-backdrop-filter: blur(4px);
}
.md-lightbox-overlay[hidden] { display: none; }
.md-lightbox-toolbar {
  display: flex;
  align-items: center;
  gap: 8px;
  padding: 6px 10px;
  border-radius: 999px;
  background: var(--bg-elevated);
  color: var(--text-primary);
}
.md-lightbox-toolbar button {
  border: 1px solid var(--border-strong);
  background: transparent;
  border-radius: 8px;
  min-width: 30px;
  cursor: pointer;
}
.md-lightbox-toolbar button:disabled { opacity: 0.4; cursor: default; }
.md-lightbox-close {
  position: absolute;
  top: 16px;
  right: 20px;
  width: 36px;
  height: 36px;
  border-radius: 50%;
  border: 1px solid var(--border-strong);
  background: var(--bg-elevated);
  color: var(--text-primary);
  font-size: 1.2rem;
  cursor: pointer;
}
.md-lightbox-content {
  width: min(1600px, 100%);
  height: min(85vh, 100%);
  overflow: auto;
  border-radius: 16px;
  background: var(--bg-elevated);
  padding: 16px;
  cursor: grab;
}
.md-lightbox-zoom-wrap { margin: 0 auto; }
.md-lightbox-zoom-wrap > img { display: block; width: 100%; height: 100%; object-fit: contain; }
.md-lightbox-zoom-wrap svg { display: block; width: 100%; height: 100%; max-width: none !important; }
.export-zoom-copy, .export-zoom-copy .md-diagram-canvas, .export-zoom-copy .md-flow-static-svg { height: 100%; }
.export-zoom-copy .md-flow-static { height: calc(100% - 48px); margin: 0; }
.export-zoom-copy .md-flow-static-frame { height: 100%; }

@media (max-width: 980px) {
  .export-layout { grid-template-columns: minmax(0, 1fr); }
  .export-map { position: static; max-height: none; }
}

@page { size: auto; margin: 0; }
@media print {
  html { -webkit-print-color-adjust: economy; print-color-adjust: economy; }
  body { background: #ffffff; color: #1a1a1a; }
  .export-shell { width: auto; padding: 14mm; }
  .export-map, .md-zoomable-hint, .md-lightbox-overlay, .flow-playbar,
  .export-print-actions, .export-print-note { display: none !important; }
  .export-layout { display: block; }
  .export-header, .export-paper {
    border: 0;
    background: none;
    box-shadow: none;
    backdrop-filter: none;
    padding: 0;
    border-radius: 0;
  }
  .export-header { margin-bottom: 8mm; }
  .export-title, .export-kicker, .export-meta { color: #111; }
  .markdown-body { color: #1a1a1a; }
  .markdown-body a { color: #0b62c4; }
  .markdown-body h1, .markdown-body h2, .markdown-body h3, .markdown-body h4 { color: #111; }
  .markdown-body th { color: #111; background: #f2f2f2; }
  .markdown-body th, .markdown-body td { border-color: #cccccc; }
  .markdown-body blockquote { color: #555; border-left-color: #cccccc; }
  .markdown-body code { background: #f0f0f0; }
  .markdown-body .md-diagram, .markdown-body .md-flow-static-frame { background: none; border-color: #cccccc; }
  .markdown-body pre, .markdown-body pre code, .markdown-body pre * {
    -webkit-print-color-adjust: exact;
    print-color-adjust: exact;
  }
  .markdown-body pre { border: 1px solid #d0d0d0; background: var(--code-bg); }
  .markdown-body pre code { background: none; }
}
`;

/** The whole style sheet of an export in `theme`. */
export function exportStyleSheet(theme: ExportTheme): string {
  return themeRule(theme) + SHEET;
}
