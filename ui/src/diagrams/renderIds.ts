// Mermaid draws each diagram under an id of the page, which also scopes the
// stylesheet it puts in the SVG: one id per block, valid in a CSS selector.

/** The render id of the block instance `instanceId`. */
export function mermaidRenderId(instanceId: string): string {
  return `mermaid-${instanceId.replace(/[^a-zA-Z0-9_-]/g, '-')}`;
}
