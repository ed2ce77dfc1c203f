// The exported document's body: the static rendering of the document with
// its diagrams drawn in advance and its project images embedded, so that the
// file needs nothing outside itself.

import { isProjectAssetUrl, readProjectAssetAsDataUrl, responseAsDataUrl } from '../bridge';
import type { BlockRendering } from '../diagrams/blocks';
import { drawioViewerConfig, ensureSvgViewBox, loadDrawioViewer } from '../diagrams/drawio';
import { mermaidConfig } from '../diagrams/palettes';
import { diagramSources, renderStaticHtml } from '../markdown/static';
import { flowDiagramSvg } from './flowSvg';

export interface ExportBodySource {
  activeProjectId?: string;
  content: string;
  filePath?: string;
  projectRoot?: string;
}

const MERMAID_FAILED = 'Unable to render Mermaid diagram.';
const DRAWIO_NO_PAGE = 'draw.io export requires a browser environment.';
const DRAWIO_NOT_LOADED = 'Unable to load the draw.io viewer.';
const DRAWIO_NO_SVG = 'draw.io viewer did not produce an SVG in time.';
const DRAWIO_FAILED = 'Unable to render draw.io diagram.';

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : fallback;

/** Every Mermaid block drawn at once; a block that fails gets its error. */
export async function renderMermaidBlocks(
  sources: readonly string[],
  theme: string,
): Promise<(BlockRendering | undefined)[]> {
  if (sources.length === 0) return [];
  let mermaid: (typeof import('mermaid'))['default'];
  try {
    mermaid = (await import('mermaid')).default;
  } catch (error) {
    const failed = { error: messageOf(error, MERMAID_FAILED) };
    return sources.map(() => failed);
  }
  mermaid.initialize(mermaidConfig(theme));
  return Promise.all(
    sources.map(async (source, n): Promise<BlockRendering | undefined> => {
      if (!source.trim()) return undefined;
      try {
        const { svg } = await mermaid.render(`mermaid-export-${n}`, source);
        return { svg };
      } catch (error) {
        return { error: messageOf(error, MERMAID_FAILED) };
      } finally {
        // Mermaid leaves what it could not draw in the page.
        document.getElementById(`dmermaid-export-${n}`)?.remove();
      }
    }),
  );
}

const nextFrame = () =>
  new Promise<void>((resolve) =>
    typeof requestAnimationFrame === 'function'
      ? requestAnimationFrame(() => resolve())
      : setTimeout(resolve, 16),
  );

/** The drawing of one draw.io block by the viewer, made in a hidden container. */
async function drawDrawio(
  viewer: Awaited<ReturnType<typeof loadDrawioViewer>>,
  xml: string,
): Promise<BlockRendering> {
  const container = document.createElement('div');
  container.setAttribute('aria-hidden', 'true');
  Object.assign(container.style, {
    position: 'absolute',
    left: '-99999px',
    top: '0',
    width: '2000px',
  });
  document.body.append(container);
  try {
    const target = document.createElement('div');
    target.setAttribute('data-mxgraph', JSON.stringify(drawioViewerConfig(xml)));
    container.append(target);
    viewer.createViewerForElement(target);
    let svg: SVGSVGElement | null = null;
    for (let check = 0; check < 60 && !svg; check++) {
      svg = container.querySelector('svg');
      if (!svg) await nextFrame();
    }
    if (!svg) return { error: DRAWIO_NO_SVG };
    ensureSvgViewBox(svg);
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    svg.setAttribute('preserveAspectRatio', 'xMidYMid meet');
    const box = (svg.getAttribute('viewBox') ?? '')
      .trim()
      .split(/[\s,]+/)
      .map(Number);
    const width = box.length === 4 && box[2] > 0 ? Math.ceil(box[2]) : null;
    svg.setAttribute(
      'style',
      `width: 100%; height: auto;${width ? ` max-width: ${width}px;` : ''} display: block; background: transparent;`,
    );
    return { svg: new XMLSerializer().serializeToString(svg) };
  } catch (error) {
    return { error: messageOf(error, DRAWIO_FAILED) };
  } finally {
    container.remove();
  }
}

/** The draw.io blocks one after another: the viewer is shared and each needs its own container. */
export async function renderDrawioBlocks(
  sources: readonly string[],
): Promise<(BlockRendering | undefined)[]> {
  if (sources.length === 0) return [];
  if (typeof document === 'undefined') return sources.map(() => ({ error: DRAWIO_NO_PAGE }));
  let viewer: Awaited<ReturnType<typeof loadDrawioViewer>>;
  try {
    viewer = await loadDrawioViewer();
  } catch (error) {
    const failed = { error: messageOf(error, DRAWIO_NOT_LOADED) };
    return sources.map(() => failed);
  }
  const out: (BlockRendering | undefined)[] = [];
  for (const xml of sources) out.push(xml.trim() ? await drawDrawio(viewer, xml) : undefined);
  return out;
}

// An img element's src, in double quotes as the renderer writes it.
const IMG_SRC = /<img\b[^>]*?\ssrc="([^"]*)"/gi;

// Every src attribute, written in double quotes (what is replaced in the end).
const SRC_ATTRIBUTE = /\bsrc="([^"]*)"/g;

const decodeAttribute = (value: string) =>
  value.replace(/&(amp|quot|lt|gt|#39);/g, (_, name: string) =>
    name === 'amp' ? '&' : name === 'quot' ? '"' : name === 'lt' ? '<' : name === 'gt' ? '>' : "'",
  );

async function fetchAsDataUrl(url: string): Promise<string | null> {
  try {
    const response = await fetch(url);
    if (!response.ok) return null;
    const type = response.headers.get('content-type') || 'application/octet-stream';
    return await responseAsDataUrl(response, type);
  } catch {
    return null;
  }
}

/**
 * The project images of `html` embedded as data URLs: each distinct one read
 * once, all at the same time. One that cannot be read keeps its URL.
 */
export async function inlineExportImages(html: string): Promise<string> {
  const urls = new Set<string>();
  for (const m of html.matchAll(IMG_SRC)) {
    const written = m[1];
    const url = decodeAttribute(written);
    if (url.includes('/api/markdown-files/asset/') || isProjectAssetUrl(url)) urls.add(written);
  }
  if (urls.size === 0) return html;
  const read = await Promise.all(
    [...urls].map(async (written) => {
      const url = decodeAttribute(written);
      const data = isProjectAssetUrl(url)
        ? await readProjectAssetAsDataUrl(url)
        : await fetchAsDataUrl(url);
      return [written, data] as const;
    }),
  );
  const embedded = new Map(read.filter(([, data]) => data !== null) as [string, string][]);
  if (embedded.size === 0) return html;
  // One pass over the text: with twenty large images, a pass per image would
  // copy the whole growing text twenty times.
  return html.replace(SRC_ATTRIBUTE, (whole, written: string) => {
    const data = embedded.get(written);
    return data === undefined ? whole : `src="${data}"`;
  });
}

/** The body of an export: the document rendered statically, diagrams drawn, images embedded. */
export async function renderExportBody(source: ExportBodySource, theme: string): Promise<string> {
  if (!source.content.trim()) return '';
  const blocks = diagramSources(source.content);
  const [mermaidRenderings, drawioRenderings] = await Promise.all([
    renderMermaidBlocks(blocks.mermaid, theme),
    renderDrawioBlocks(blocks.drawio),
  ]);
  const flowRenderings = blocks.flow.map((text) =>
    text.trim() ? flowDiagramSvg(text) : undefined,
  );
  const html = await renderStaticHtml({
    activeProjectId: source.activeProjectId,
    basePath: source.filePath,
    content: source.content,
    projectRoot: source.projectRoot,
    includeCodeCopyButton: false,
    mermaidRenderings,
    drawioRenderings,
    flowRenderings,
  });
  return inlineExportImages(html);
}
