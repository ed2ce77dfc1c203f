import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useTheme } from '../shell/useTheme';
import { DocPreviewDialog } from './DocPreviewDialog';
import {
  ACCENT_HEX,
  docGraphColorsFrom,
  graphStats,
  shownGraph,
  type DocGraphNode,
  type GraphNodeRecord,
} from './graphModel';
import { startLayout, type LayoutSession } from './layoutClient';
import { PixiGraph } from './PixiGraph';
import { useDocGraph } from './useDocGraph';
import './docGraph.css';

const FILTER_DELAY_MS = 120;
const PANEL_CLOSE_MS = 220;
const SIZE_CHECKS = 20;
const SIZE_CHECK_MS = 500;

function themeColors() {
  const style = getComputedStyle(document.documentElement);
  return docGraphColorsFrom((name) => style.getPropertyValue(name));
}

function areaSize(area: HTMLElement | null): [number, number] {
  return area ? [area.clientWidth, area.clientHeight] : [0, 0];
}

/** The document graph screen: layout in a worker, drawing on a WebGL canvas. */
export default function DocGraphView() {
  const { data, loading, error, retry } = useDocGraph();
  const { theme } = useTheme();
  const [searchParams, setSearchParams] = useSearchParams();
  const docParam = searchParams.get('doc');

  const [selected, setSelected] = useState<GraphNodeRecord | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const [previewPath, setPreviewPath] = useState<string | null>(docParam);
  const [filter, setFilter] = useState('');
  const [showOrphans, setShowOrphans] = useState(true);
  // The shown graph whose layout has cooled; any other is still being laid out.
  const [settled, setSettled] = useState<object | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [renderer, setRenderer] = useState<PixiGraph | null>(null);
  const [rendererError, setRendererError] = useState<string | null>(null);

  const areaRef = useRef<HTMLDivElement>(null);
  const canvasHostRef = useRef<HTMLDivElement>(null);
  const layoutRef = useRef<LayoutSession | null>(null);
  const closeTimer = useRef<number | undefined>(undefined);

  const shown = useMemo(() => shownGraph(data, showOrphans), [data, showOrphans]);
  const layoutDone = settled === shown;
  const stats = useMemo(() => graphStats(data), [data]);

  // A ?doc= that arrives while no preview is open opens one.
  const [seenDocParam, setSeenDocParam] = useState(docParam);
  if (seenDocParam !== docParam) {
    setSeenDocParam(docParam);
    if (docParam && previewPath === null) setPreviewPath(docParam);
  }

  const onNodeClick = useCallback((node: GraphNodeRecord | null) => {
    window.clearTimeout(closeTimer.current);
    if (node) {
      setSelected(node);
      setPanelOpen(true);
    } else {
      setPanelOpen(false);
      // The selection goes once the panel has slid out.
      closeTimer.current = window.setTimeout(() => setSelected(null), PANEL_CLOSE_MS);
    }
  }, []);
  useEffect(() => () => window.clearTimeout(closeTimer.current), []);

  // The renderer is made once the area has a size, and lives as long as the screen.
  useEffect(() => {
    const area = areaRef.current;
    const host = canvasHostRef.current;
    if (!area || !host) return;
    let made: PixiGraph | null = null;
    let creating = false;
    let gone = false;
    let checks = 0;
    let checkTimer: number | undefined;
    let frame = 0;

    const tryCreate = () => {
      if (gone || made || creating) return;
      const [width, height] = areaSize(area);
      if (width <= 0 || height <= 0) return;
      creating = true;
      PixiGraph.create(host, width, height, onNodeClick, themeColors()).then(
        (graph) => {
          if (gone) {
            graph.destroy();
            return;
          }
          made = graph;
          setRenderer(graph);
        },
        (reason: unknown) => {
          if (gone) return;
          console.error('[PixiGraph]', reason);
          setRendererError('The graph cannot be drawn: WebGL is not available in this window.');
        },
      );
    };

    const observer = new ResizeObserver(() => {
      const [width, height] = areaSize(area);
      if (width <= 0 || height <= 0) return;
      if (made) made.resize(width, height);
      else tryCreate();
    });
    observer.observe(area);
    tryCreate();
    if (!creating) {
      frame = requestAnimationFrame(tryCreate);
      const check = () => {
        tryCreate();
        if (!creating && ++checks < SIZE_CHECKS)
          checkTimer = window.setTimeout(check, SIZE_CHECK_MS);
      };
      checkTimer = window.setTimeout(check, SIZE_CHECK_MS);
    }
    return () => {
      gone = true;
      observer.disconnect();
      cancelAnimationFrame(frame);
      window.clearTimeout(checkTimer);
      made?.destroy();
      setRenderer(null);
    };
  }, [onNodeClick]);

  // Each shown graph gets a fresh layout; the old worker goes first.
  useEffect(() => {
    if (shown.nodes.length === 0) return;
    layoutRef.current?.terminate();
    layoutRef.current = null;
    if (!renderer) return;
    const [areaWidth, areaHeight] = areaSize(areaRef.current);
    const unsized = areaWidth <= 0 || areaHeight <= 0;
    const width = unsized ? 800 : areaWidth;
    const height = unsized ? 600 : areaHeight;
    renderer.resize(width, height);
    renderer.setGraph(shown.nodes, shown.edges);
    const session = startLayout(
      {
        nodeList: shown.nodes.map(({ id, linkCount }) => ({ id, linkCount })),
        linkList: shown.edges.map(({ source, target }) => ({ source, target })),
        width,
        height,
      },
      {
        onTick: (positions) => renderer.updatePositions(positions),
        onEnd: () => {
          setSettled(shown);
          renderer.zoomToFit();
          requestAnimationFrame(() => renderer.forceRender());
        },
      },
    );
    layoutRef.current = session;
    renderer.setPinHandler((id, x, y) => {
      if (x === undefined || y === undefined) session.unpin(id);
      else session.pin(id, x, y);
    });
    return () => {
      session.terminate();
      if (layoutRef.current === session) layoutRef.current = null;
      renderer.setPinHandler(null);
    };
  }, [renderer, shown]);

  // The filter reaches the renderer a moment after the last keystroke.
  useEffect(() => {
    if (!renderer) return;
    const timer = window.setTimeout(
      () => renderer.setQuery(filter.trim().toLowerCase()),
      FILTER_DELAY_MS,
    );
    return () => window.clearTimeout(timer);
  }, [renderer, filter, shown]);

  useEffect(() => {
    if (!renderer) return;
    const frame = requestAnimationFrame(() => {
      renderer.setTheme(themeColors());
      renderer.forceRender();
    });
    return () => cancelAnimationFrame(frame);
  }, [renderer, theme]);

  useEffect(() => {
    renderer?.setSelected(selected?.id ?? null);
  }, [renderer, selected]);

  const closePreview = useCallback(() => {
    setPreviewPath(null);
    setSearchParams(
      (params) => {
        const next = new URLSearchParams(params);
        next.delete('doc');
        return next;
      },
      { replace: true },
    );
  }, [setSearchParams]);

  const closePanel = () => onNodeClick(null);
  const ready = !loading && !error;

  return (
    <div className="doc-graph">
      <div className="doc-graph-area" ref={areaRef} data-layout={layoutDone ? 'done' : 'running'}>
        <div className="doc-graph-canvas-host" ref={canvasHostRef} />
        {loading ? (
          <div className="doc-graph-cover">
            <div className="spinner doc-graph-spinner" role="status" aria-label="Loading" />
          </div>
        ) : null}
        {error ? (
          <div className="doc-graph-cover doc-graph-error">
            <span>Error: {error}</span>
            <button type="button" className="doc-graph-retry" onClick={retry}>
              Retry
            </button>
          </div>
        ) : null}
        {rendererError ? (
          <div className="doc-graph-cover doc-graph-error">{rendererError}</div>
        ) : null}
        {ready && !layoutDone && shown.nodes.length > 0 ? (
          <div className="doc-graph-simulating">simulating…</div>
        ) : null}
        {ready ? (
          <div className={`doc-graph-controls${collapsed ? ' is-collapsed' : ''}`}>
            <div className="doc-graph-controls-head">
              <span className="doc-graph-title">Document Graph</span>
              <button
                type="button"
                className="doc-graph-toggle"
                onClick={() => setCollapsed((c) => !c)}
                aria-label={
                  collapsed ? 'Expand document graph controls' : 'Collapse document graph controls'
                }
                title={
                  collapsed ? 'Expand document graph controls' : 'Collapse document graph controls'
                }
              >
                {collapsed ? <ChevronRight size={16} /> : <ChevronLeft size={16} />}
              </button>
            </div>
            {collapsed ? null : (
              <>
                <div className="doc-graph-stats">
                  <span>
                    <strong>{stats.docs}</strong> docs
                  </span>
                  <span>
                    <strong>{stats.links}</strong> links
                  </span>
                  <span>
                    <strong className="doc-graph-orphan-count">{stats.orphans}</strong> orphans
                  </span>
                </div>
                <input
                  className="doc-graph-filter"
                  type="text"
                  placeholder="Filter by name…"
                  aria-label="Filter document graph by name"
                  name="Filter document graph by name"
                  value={filter}
                  onChange={(event) => setFilter(event.target.value)}
                />
                <label className="doc-graph-check">
                  <input
                    type="checkbox"
                    checked={showOrphans}
                    onChange={(event) => setShowOrphans(event.target.checked)}
                  />
                  Show orphan nodes
                </label>
                <div className="doc-graph-legend">
                  <div>
                    <span className="doc-graph-dot is-linked" /> Connected doc
                  </div>
                  <div>
                    <span className="doc-graph-dot is-orphan" /> No links (orphan)
                  </div>
                  <div>
                    <span className="doc-graph-dot is-missing" /> Missing file{' '}
                    <code>[[wikilink]]</code>
                  </div>
                  <div className="doc-graph-hint">Scroll to zoom · drag to pan · drag nodes</div>
                </div>
              </>
            )}
          </div>
        ) : null}
      </div>
      <aside
        className={`doc-graph-panel${panelOpen ? ' is-open' : ''}`}
        aria-hidden={!panelOpen}
        inert={!panelOpen}
      >
        {selected ? (
          <SidePanel
            node={selected}
            onClose={closePanel}
            onOpen={() => setPreviewPath(selected.id)}
          />
        ) : null}
      </aside>
      {previewPath ? <DocPreviewDialog filePath={previewPath} onClose={closePreview} /> : null}
    </div>
  );
}

function SidePanel({
  node,
  onClose,
  onOpen,
}: {
  node: DocGraphNode;
  onClose(): void;
  onOpen(): void;
}) {
  return (
    <div className="doc-graph-panel-inner">
      <button type="button" className="doc-graph-panel-close" aria-label="Close" onClick={onClose}>
        ×
      </button>
      <div className="doc-graph-kind" style={{ color: ACCENT_HEX }}>
        Markdown file
      </div>
      <h2 className="doc-graph-label">{node.label}</h2>
      <div className="doc-graph-id">{node.id}</div>
      <div className="doc-graph-facts">
        <div className="doc-graph-count">{node.linkCount}</div>
        <div className="doc-graph-fact-name">links</div>
        <div className="doc-graph-dir">{node.dir}</div>
        <div className="doc-graph-fact-name">directory</div>
      </div>
      {node.linkCount === 0 ? (
        <p className="doc-graph-orphan-note">No links to or from this document.</p>
      ) : null}
      <button type="button" className="doc-graph-open" onClick={onOpen}>
        Open in viewer →
      </button>
    </div>
  );
}
