// The draw.io viewer on the page. Its script is large and is served by the
// app (copied from its npm package at build time), so it is added to the page
// only when a document first holds a draw.io block.

export { drawioViewerConfig } from './drawioConfig';

/** Where the app serves the viewer's script. */
export const DRAWIO_VIEWER_SRC = '/vendor/drawio-viewer.min.js';
const SCRIPT_MARK = 'data-drawio-viewer';

/** The part of the viewer's global that the app uses. */
export interface GraphViewerGlobal {
  createViewerForElement(element: Element, callback?: (viewer: unknown) => void): void;
}

type ViewerWindow = Window & Record<string, unknown>;

// The viewer fetches stencils, shapes, images and its lightbox from its own
// site unless told otherwise. Everything it needs for rendering is inside the
// script; pointing the rest at a path the app does not serve keeps it off the
// network (the page's policy would refuse most of it, but not images).
const OFFLINE = '/vendor/drawio';
const VIEWER_PATHS = [
  'PROXY_URL',
  'SHAPES_PATH',
  'STENCIL_PATH',
  'GRAPH_IMAGE_PATH',
  'mxImageBasePath',
  'mxBasePath',
  'DRAWIO_BASE_URL',
  'DRAWIO_LIGHTBOX_URL',
  'DRAWIO_VIEWER_URL',
  'EXPORT_URL',
  'PLANT_URL',
  'DRAW_MATH_URL',
  'VSD_CONVERT_URL',
  'EMF_CONVERT_URL',
  'ICONSEARCH_PATH',
  'NOTIFICATIONS_URL',
];

function prepareViewerGlobals(w: ViewerWindow): void {
  // Desktop builds of draw.io take another path through the viewer.
  w.mxIsElectron = false;
  for (const name of VIEWER_PATHS) w[name] = OFFLINE;
  w.mxLoadResources = false;
  w.mxLoadStylesheets = false;
}

let shared: Promise<GraphViewerGlobal> | null = null;

/**
 * The viewer's `GraphViewer`, loading its script on first use. One promise per
 * page; a failed load is forgotten, so that the next block tries again.
 */
export function loadDrawioViewer(): Promise<GraphViewerGlobal> {
  if (shared) return shared;
  if (typeof window === 'undefined' || typeof document === 'undefined') {
    return Promise.reject(new Error('draw.io viewer requires a browser environment.'));
  }
  const w = window as unknown as ViewerWindow;
  if (w.GraphViewer) return (shared = Promise.resolve(w.GraphViewer as GraphViewerGlobal));
  const attempt = new Promise<GraphViewerGlobal>((resolve, reject) => {
    prepareViewerGlobals(w);
    let script = document.querySelector<HTMLScriptElement>(`script[${SCRIPT_MARK}="true"]`);
    if (!script) {
      script = document.createElement('script');
      script.src = DRAWIO_VIEWER_SRC;
      script.async = true;
      script.defer = true;
      script.setAttribute(SCRIPT_MARK, 'true');
      document.head.appendChild(script);
    }
    script.addEventListener(
      'load',
      () => {
        const viewer = w.GraphViewer as GraphViewerGlobal | undefined;
        if (viewer) resolve(viewer);
        else reject(new Error('draw.io viewer loaded but GraphViewer was not found.'));
      },
      { once: true },
    );
    script.addEventListener(
      'error',
      () => {
        // The failed element goes, so that the next attempt loads afresh.
        script.remove();
        reject(new Error('Unable to load the draw.io viewer script.'));
      },
      { once: true },
    );
  });
  shared = attempt;
  attempt.catch(() => {
    if (shared === attempt) shared = null;
  });
  return attempt;
}

const PIXELS = (style: string | null, property: string): number | null => {
  const m = new RegExp(`(?:^|;)\\s*${property}\\s*:\\s*([\\d.]+)px`, 'i').exec(style ?? '');
  return m ? Number(m[1]) : null;
};

function numeric(value: string | null): number | null {
  if (value === null) return null;
  const n = Number.parseFloat(value);
  return Number.isFinite(n) ? n : null;
}

/**
 * Gives an SVG without a view box one from its size, so that it scales with
 * the lightbox instead of keeping its pixel size. The viewer writes its size
 * as attributes or as min-width/min-height.
 */
export function ensureSvgViewBox(svg: SVGSVGElement): void {
  if (svg.hasAttribute('viewBox')) return;
  const style = svg.getAttribute('style');
  let width = numeric(svg.getAttribute('width')) ?? PIXELS(style, 'min-width');
  let height = numeric(svg.getAttribute('height')) ?? PIXELS(style, 'min-height');
  if (width === null || height === null) {
    try {
      const box = svg.getBBox();
      width ??= box.width;
      height ??= box.height;
    } catch {
      // An SVG that is not laid out has no box to measure.
    }
  }
  if (width && height && width > 0 && height > 0) {
    svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
  }
}
