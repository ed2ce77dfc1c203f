// The static rendering of a document (the export): the whole pipeline in one
// go, its code coloured, serialised as markup. Nothing of it reacts: diagrams
// come rendered in advance, and images carry the marks of the exported
// page's own zoom view.

import { isDesktopApp } from '../../bridge';
import type { BlockRendering } from '../../diagrams/blocks';
import { loadedHighlighter, loadHighlighter } from '../blocks/highlighter';
import { renderDocument, type RenderedDocument } from '../page/render';
import type { ElementOptions } from '../parse/elements';

/** A static rendering, serialised at once; its code is coloured when the highlighter has loaded. */
export function renderStatic(content: string, options: ElementOptions): RenderedDocument {
  const doc = renderDocument(content, options);
  const highlighter = loadedHighlighter();
  if (highlighter) for (const code of doc.code) highlighter.highlightCode(code);
  return doc;
}

export interface StaticHtmlOptions {
  activeProjectId?: string | null;
  basePath?: string;
  content: string;
  projectRoot?: string | null;
  includeCodeCopyButton?: boolean;
  mermaidRenderings?: readonly (BlockRendering | undefined)[];
  drawioRenderings?: readonly (BlockRendering | undefined)[];
  flowRenderings?: readonly (BlockRendering | undefined)[];
}

// A fenced block (code, where the highlighter has work) anywhere in the text.
const FENCE = /^ {0,3}(?:`{3,}|~{3,})/m;

/** The markup of `MarkdownRenderer` in static mode, with the highlighter loaded first when there is code. */
export async function renderStaticHtml(o: StaticHtmlOptions): Promise<string> {
  if (!o.content) return '';
  if (FENCE.test(o.content)) {
    try {
      await loadHighlighter();
    } catch {
      // Without the grammars the code stays plain.
    }
  }
  const options: ElementOptions = {
    link: {
      basePath: o.basePath ?? '',
      projectRoot: o.projectRoot ?? null,
      projectId: o.activeProjectId ?? null,
      canOpenCode: false,
      desktop: isDesktopApp(),
    },
    staticMode: true,
    includeCodeCopyButton: o.includeCodeCopyButton ?? false,
    lightbox: false,
    renderings: {
      mermaid: o.mermaidRenderings ?? [],
      drawio: o.drawioRenderings ?? [],
      flow: o.flowRenderings ?? [],
    },
  };
  return `<div class="md-document">${renderStatic(o.content, options).body.innerHTML}</div>`;
}
