// The interactive flow block: the layout on a pannable, zoomable canvas and
// the step player under it. It loads with its own chunk (with the canvas
// library and its styles) only when a document holds a flow.

import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  Handle,
  MarkerType,
  Position,
  ReactFlow,
  type Edge,
  type EdgeMarker,
  type Node,
  type NodeHandle,
  type NodeProps,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import {
  memo,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  type RefObject,
} from 'react';
import { LightboxContext } from '../../markdown/blocks/lightboxContext';
import { DIAGRAM_TEXTS, FLOW_ERROR_NOTICE } from '../blocks';
import {
  tryLayoutFlow,
  type FlowLayout,
  type FlowNodeData,
  type FlowResult,
  type FlowSide,
} from './layout';
import {
  INITIAL_PLAYER,
  STEP_INTERVAL_MS,
  canGoBack,
  canGoOn,
  nodeMark,
  playerReducer,
  stepCounter,
  type PlayerAction,
  type PlayerState,
} from './player';
import './flow.css';

/** A layout, or why there is none. */

type FlowNode = Node<FlowNodeData, 'processFlowNode'>;

const SIDES: readonly [FlowSide, Position][] = [
  ['left', Position.Left],
  ['right', Position.Right],
  ['top', Position.Top],
  ['bottom', Position.Bottom],
];

/** A box with a connection point on each side, each both a start and an end. */
const ProcessFlowNode = memo(function ProcessFlowNode({ data }: NodeProps<FlowNode>) {
  const mark = data.isActive ? ' flow-node--active' : data.isDone ? ' flow-node--done' : '';
  return (
    <div className={`flow-node${mark}`}>
      {SIDES.map(([id, position]) => (
        <Handle
          key={id}
          id={id}
          type="source"
          position={position}
          isConnectable={false}
          className="flow-node-handle"
        />
      ))}
      {data.label}
    </div>
  );
});

const NODE_TYPES = { processFlowNode: ProcessFlowNode };

// A margin of 12% of the view around the fitted flow, 6% on each side (the
// library counts a bare number as pixels).
const FIT = { padding: '6%' as const, minZoom: 0.4, maxZoom: 1.1 };
const MIN_ZOOM = 0.3;
const MAX_ZOOM = 1.5;
const PATH = { borderRadius: 14 };
const arrowhead = (color: string): EdgeMarker => ({
  type: MarkerType.ArrowClosed,
  width: 16,
  height: 16,
  color,
});
const ARROW = arrowhead('var(--border-strong, var(--border))');
const BACK_ARROW = arrowhead('var(--text-tertiary, var(--text-secondary))');
const LIVE_ARROW = arrowhead('var(--accent)');
// Larger flows draw only what the view shows: all of them at once would hold
// the page while they are made and measured, and every frame while panned.
// The library draws every box once to measure it, unless the box comes with
// its size and connection points: larger flows' boxes take the laid-out size.
const VISIBLE_ONLY_FROM = 400;
// A label is shown up to this length: the engine breaks a long word into
// lines in a time that grows with the square of its length.
const SHOWN_LABEL = 2000;

const shownLabel = (label: string) =>
  label.length > SHOWN_LABEL ? `${label.slice(0, SHOWN_LABEL)}…` : label;

/** The connection points of a box of the given size, where the node draws them. */
function sideHandles(width: number, height: number): NodeHandle[] {
  return [
    { id: 'left', type: 'source', position: Position.Left, x: 0, y: height / 2 },
    { id: 'right', type: 'source', position: Position.Right, x: width, y: height / 2 },
    { id: 'top', type: 'source', position: Position.Top, x: width / 2, y: 0 },
    { id: 'bottom', type: 'source', position: Position.Bottom, x: width / 2, y: height },
  ];
}

/**
 * The canvas's nodes. Small flows' boxes size themselves to their labels;
 * large flows' boxes take the laid-out size, so that none is drawn unseen.
 */
function canvasNodes(layout: FlowLayout): FlowNode[] {
  const sized = layout.nodes.length >= VISIBLE_ONLY_FROM;
  return layout.nodes.map(({ width, height, data, ...node }) => {
    const shown = { ...data, label: shownLabel(data.label) };
    return sized
      ? {
          ...node,
          data: shown,
          width,
          height,
          handles: sideHandles(width, height),
          className: 'flow-node-sized',
        }
      : { ...node, data: shown, initialWidth: width, initialHeight: height };
  });
}

function canvasEdges(layout: FlowLayout): Edge[] {
  return layout.edges.map((edge) => ({
    ...edge,
    pathOptions: PATH,
    markerEnd: edge.data.isBackEdge ? BACK_ARROW : ARROW,
  }));
}

/**
 * Tells once that the canvas shows its boxes, measured and fitted: the
 * library keeps a box hidden until it has measured it, and moves its view
 * off the origin when it fits it. Watched a frame at a time, for a second at
 * most (a canvas without a size never measures).
 */
function useDrawnSignal(canvas: RefObject<HTMLDivElement | null>, onDrawn?: () => void) {
  useEffect(() => {
    if (!onDrawn) return;
    let frames = 0;
    let request = 0;
    const check = () => {
      const box = canvas.current;
      const viewport = box?.querySelector<HTMLElement>('.react-flow__viewport');
      const nodes = box?.querySelectorAll<HTMLElement>('.react-flow__node') ?? [];
      const measured =
        nodes.length > 0 && Array.from(nodes).every((n) => n.style.visibility !== 'hidden');
      const fitted = !!viewport && !IDENTITY.test(viewport.style.transform);
      if ((measured && fitted) || ++frames > 60) onDrawn();
      else request = requestAnimationFrame(check);
    };
    request = requestAnimationFrame(check);
    return () => cancelAnimationFrame(request);
  }, [canvas, onDrawn]);
}

const IDENTITY = /^translate\(0px(, 0px)?\) scale\(1\)$/;

function FlowCanvas({
  definition,
  layout,
  fullscreen,
  onDrawn,
}: {
  definition: string;
  layout: FlowLayout;
  fullscreen: boolean;
  onDrawn?: () => void;
}) {
  const lightbox = useContext(LightboxContext);
  const canvas = useRef<HTMLDivElement>(null);
  useDrawnSignal(canvas, onDrawn);
  const length = layout.playOrder.length;
  const [player, dispatch] = useReducer(
    (state: PlayerState, action: PlayerAction) => playerReducer(state, action, length),
    INITIAL_PLAYER,
  );

  useEffect(() => {
    if (!player.playing) return;
    const timer = setInterval(() => dispatch({ type: 'tick' }), STEP_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [player.playing]);

  const baseNodes = useMemo(() => canvasNodes(layout), [layout]);
  const baseEdges = useMemo(() => canvasEdges(layout), [layout]);
  const position = useMemo(
    () => new Map(layout.playOrder.map((id, i) => [id, i] as const)),
    [layout],
  );
  // Only the boxes whose mark changes are new objects, so that only they draw again.
  const nodes = useMemo(
    () =>
      baseNodes.map((node) => {
        const mark = nodeMark(player.step, position.get(node.id)!);
        if (!mark) return node;
        return {
          ...node,
          data: { ...node.data, isActive: mark === 'active', isDone: mark === 'done' },
        };
      }),
    [baseNodes, position, player.step],
  );
  const active = player.step === null ? null : layout.playOrder[player.step];
  const edges = useMemo(
    () =>
      active === null
        ? baseEdges
        : baseEdges.map((edge) =>
            edge.target === active
              ? {
                  ...edge,
                  animated: true,
                  className: `${edge.className} flow-edge--live`,
                  markerEnd: LIVE_ARROW,
                }
              : edge,
          ),
    [baseEdges, active],
  );

  const expand = () =>
    lightbox?.open({
      kind: 'node',
      alt: DIAGRAM_TEXTS.flow.alt,
      node: <ProcessFlowDiagram definition={definition} fullscreen />,
    });

  return (
    <div className={`process-flow-diagram${fullscreen ? ' process-flow-diagram--fullscreen' : ''}`}>
      <div className="process-flow-canvas" ref={canvas}>
        <ReactFlow
          nodes={nodes}
          edges={edges}
          nodeTypes={NODE_TYPES}
          connectionMode={ConnectionMode.Loose}
          fitView
          fitViewOptions={FIT}
          minZoom={MIN_ZOOM}
          maxZoom={MAX_ZOOM}
          nodesDraggable={false}
          nodesConnectable={false}
          nodesFocusable={false}
          edgesFocusable={false}
          elementsSelectable={false}
          zoomOnDoubleClick={false}
          onlyRenderVisibleElements={layout.nodes.length >= VISIBLE_ONLY_FROM}
          proOptions={{ hideAttribution: true }}
        >
          <Background variant={BackgroundVariant.Dots} gap={22} size={1.2} color="var(--border)" />
          <Controls showInteractive={false} fitViewOptions={FIT} />
        </ReactFlow>
        {lightbox && !fullscreen && (
          <button
            type="button"
            className="md-zoomable-hint md-zoomable-hint--button"
            title="Expand diagram"
            aria-label="Expand diagram"
            onClick={expand}
          >
            ⛶
          </button>
        )}
      </div>
      <div className="flow-playbar">
        <button
          type="button"
          className="flow-playbar-btn"
          title="Previous step"
          aria-label="Previous step"
          disabled={!canGoBack(player)}
          onClick={() => dispatch({ type: 'previous' })}
        >
          ◀
        </button>
        <button
          type="button"
          className="flow-playbar-btn flow-playbar-btn--primary"
          title={player.playing ? 'Pause' : 'Play'}
          aria-label={player.playing ? 'Pause' : 'Play'}
          onClick={() => dispatch({ type: 'toggle' })}
        >
          {player.playing ? '⏸' : '▶'}
        </button>
        <button
          type="button"
          className="flow-playbar-btn"
          title="Next step"
          aria-label="Next step"
          disabled={!canGoOn(player, length)}
          onClick={() => dispatch({ type: 'next' })}
        >
          ▶
        </button>
        <span className="flow-playbar-counter" aria-live="polite">
          {stepCounter(player, length)}
        </span>
      </div>
    </div>
  );
}

/** The error layout of diagram blocks, with the flow's notice. */
function FlowError({ message, source }: { message: string; source: string }) {
  return (
    <div className="md-diagram-error">
      <div className="md-diagram-notice" role="status">
        {FLOW_ERROR_NOTICE + message}
      </div>
      <pre className="md-diagram-source">
        <code>{source}</code>
      </pre>
    </div>
  );
}

export interface ProcessFlowDiagramProps {
  definition: string;
  /** The copy in the lightbox: the whole height, and no expand button. */
  fullscreen?: boolean;
  /** Laid out already by whoever shows it. */
  result?: FlowResult;
  /** Called once the boxes are drawn and the view fitted, or the error shown. */
  onDrawn?: () => void;
}

/** A flow definition drawn as boxes and arrows with a step player, or its error. */
export function ProcessFlowDiagram({
  definition,
  fullscreen = false,
  result,
  onDrawn,
}: ProcessFlowDiagramProps) {
  const own = useMemo(() => result ?? tryLayoutFlow(definition), [result, definition]);
  const failed = 'error' in own;
  useLayoutEffect(() => {
    if (failed) onDrawn?.();
  }, [failed, onDrawn]);
  if ('error' in own) return <FlowError message={own.error} source={definition} />;
  // A new definition is a new canvas, with its player back at the start.
  return (
    <FlowCanvas
      key={definition}
      definition={definition}
      layout={own.layout}
      fullscreen={fullscreen}
      onDrawn={onDrawn}
    />
  );
}
