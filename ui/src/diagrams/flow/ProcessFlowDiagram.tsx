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
  useNodesInitialized,
  type Edge,
  type EdgeMarker,
  type Node,
  type NodeProps,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { memo, useContext, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from 'react';
import { LightboxContext } from '../../markdown/blocks/lightboxContext';
import { DIAGRAM_TEXTS, FLOW_ERROR_NOTICE } from '../blocks';
import { layoutFlow, type FlowLayout, type FlowNodeData, type FlowSide } from './layout';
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
export type FlowResult = { layout: FlowLayout } | { error: string };

/** Lays a definition out, turning a failure into the message the block shows. */
export function tryLayoutFlow(definition: string): FlowResult {
  try {
    return { layout: layoutFlow(definition) };
  } catch (error) {
    return {
      error: error instanceof Error && error.message ? error.message : 'Unable to parse flow definition.',
    };
  }
}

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
const VISIBLE_ONLY_FROM = 400;

/** The canvas's nodes without their laid-out sizes: the boxes size themselves to their labels. */
function canvasNodes(layout: FlowLayout): FlowNode[] {
  return layout.nodes.map(({ width, height, ...node }) => ({
    ...node,
    initialWidth: width,
    initialHeight: height,
  }));
}

function canvasEdges(layout: FlowLayout): Edge[] {
  return layout.edges.map((edge) => ({
    ...edge,
    pathOptions: PATH,
    markerEnd: edge.data.isBackEdge ? BACK_ARROW : ARROW,
  }));
}

/** Tells once that the canvas has measured its boxes and fitted its view. */
function DrawnSignal({ onDrawn }: { onDrawn?: () => void }) {
  const initialized = useNodesInitialized();
  const told = useRef(false);
  useEffect(() => {
    if (!initialized || told.current || !onDrawn) return;
    told.current = true;
    // The fit is applied in the commit after the one that measured the boxes.
    const frame = requestAnimationFrame(() => onDrawn());
    return () => cancelAnimationFrame(frame);
  }, [initialized, onDrawn]);
  return null;
}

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
        return { ...node, data: { ...node.data, isActive: mark === 'active', isDone: mark === 'done' } };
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
      <div className="process-flow-canvas">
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
          <DrawnSignal onDrawn={onDrawn} />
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
