// The document graph drawn with pixi.js on a WebGL canvas. The scene is one
// world layer (edges, then nodes, then labels) placed at the canvas centre
// plus the pan and scaled by the zoom; it is redrawn on animation frames, and
// only when something changed.

import 'pixi.js/unsafe-eval';
import { Application, BitmapText, Container, Graphics } from 'pixi.js';
import {
  DIM,
  fitView,
  hitTest,
  labelOpacity,
  nodeRadius,
  screenToWorld,
  zoomAt,
  type DocGraphColors,
  type DocGraphEdge,
  type DocGraphNode,
  type GraphNodeRecord,
  type View,
} from './graphModel';

const LABEL_FONT = 'JetBrains Mono, monospace';
const LABEL_SIZE = 11;
/** Pointer travel below which a press and release is a click, in CSS pixels. */
const CLICK_SLOP = 3;

type Gesture =
  | { kind: 'node'; node: GraphNodeRecord; startX: number; startY: number; dragging: boolean }
  | { kind: 'pan'; startX: number; startY: number; panX: number; panY: number; moved: number };

export type NodeClickHandler = (node: GraphNodeRecord | null) => void;
export type PinHandler = (id: string, x?: number, y?: number) => void;

export class PixiGraph {
  private onPinNode: PinHandler | null = null;

  private nodes: GraphNodeRecord[] = [];
  private edges: DocGraphEdge[] = [];
  private indexById = new Map<string, number>();
  private neighbours = new Map<string, Set<string>>();
  private hovered: string | null = null;
  private selected: string | null = null;
  private query = '';
  private view: View = { zoom: 1, panX: 0, panY: 0 };
  private gesture: Gesture | null = null;
  private dirty = true;
  private frame = 0;
  private destroyed = false;

  private readonly world = new Container();
  private readonly edgeLayer = new Graphics();
  private readonly nodeLayer = new Container();
  private readonly labelLayer = new Container();
  private nodeShapes: Graphics[] = [];
  private nodeStyles: string[] = [];
  private labels: BitmapText[] = [];

  /**
   * Creates the renderer inside `container`. Rejects when no WebGL context
   * can be had; nothing is left in the container then.
   */
  static async create(
    container: HTMLElement,
    width: number,
    height: number,
    onNodeClick: NodeClickHandler,
    colors: DocGraphColors,
  ): Promise<PixiGraph> {
    const app = new Application();
    await app.init({
      width,
      height,
      antialias: true,
      resolution: window.devicePixelRatio || 1,
      autoDensity: true,
      background: colors.bg,
      preference: 'webgl',
      autoStart: false,
      sharedTicker: false,
    });
    return new PixiGraph(app, container, width, height, onNodeClick, colors);
  }

  private constructor(
    private readonly app: Application,
    container: HTMLElement,
    private width: number,
    private height: number,
    private readonly onNodeClick: NodeClickHandler,
    private colors: DocGraphColors,
  ) {
    const canvas = app.canvas;
    canvas.className = 'doc-graph-canvas';
    container.appendChild(canvas);
    // Input is read from the DOM; the scene needs no hit testing of its own.
    app.stage.eventMode = 'none';
    this.world.addChild(this.edgeLayer, this.nodeLayer, this.labelLayer);
    app.stage.addChild(this.world);
    this.placeWorld();

    canvas.addEventListener('pointerdown', this.onPointerDown);
    canvas.addEventListener('pointermove', this.onPointerMove);
    canvas.addEventListener('pointerup', this.onPointerUp);
    canvas.addEventListener('pointercancel', this.onPointerUp);
    canvas.addEventListener('pointerleave', this.onPointerLeave);
    canvas.addEventListener('wheel', this.onWheel, { passive: false });
    this.frame = requestAnimationFrame(this.loop);
  }

  /** Called while a node is dragged (with its world position) and once when it is let go (without). */
  setPinHandler(handler: PinHandler | null): void {
    this.onPinNode = handler;
  }

  /** The canvas, for tests and benchmarks that look at what was drawn. */
  get canvas(): HTMLCanvasElement {
    return this.app.canvas;
  }

  get zoom(): number {
    return this.view.zoom;
  }

  /** Replaces the graph: positions are forgotten, the filter cleared, labels built once here. */
  setGraph(nodes: readonly DocGraphNode[], edges: readonly DocGraphEdge[]): void {
    this.nodes = nodes.map((node) => ({ ...node }));
    this.edges = edges.slice();
    this.indexById = new Map(this.nodes.map((node, i) => [node.id, i]));
    this.neighbours = new Map();
    for (const { source, target } of this.edges) {
      if (!this.neighbours.has(source)) this.neighbours.set(source, new Set());
      if (!this.neighbours.has(target)) this.neighbours.set(target, new Set());
      this.neighbours.get(source)!.add(target);
      this.neighbours.get(target)!.add(source);
    }
    this.query = '';
    if (this.hovered !== null && !this.indexById.has(this.hovered)) this.hovered = null;

    for (const shape of this.nodeShapes) shape.destroy();
    for (const label of this.labels) label.destroy();
    this.nodeShapes = this.nodes.map(() => {
      const shape = new Graphics();
      shape.visible = false;
      return shape;
    });
    this.nodeStyles = this.nodes.map(() => '');
    this.labels = this.nodes.map((node) => {
      const label = new BitmapText({
        text: node.label,
        style: { fontFamily: LABEL_FONT, fontSize: LABEL_SIZE, fill: 0xffffff },
      });
      label.anchor.set(0.5, 0);
      label.tint = this.colors.label;
      label.visible = false;
      return label;
    });
    if (this.nodeShapes.length) this.nodeLayer.addChild(...this.nodeShapes);
    if (this.labels.length) this.labelLayer.addChild(...this.labels);
    this.markDirty();
  }

  /** Applies x0, y0, x1, y1, … in the order of the graph's nodes. */
  updatePositions(positions: Float32Array): void {
    const count = Math.min(this.nodes.length, positions.length >> 1);
    const dragged =
      this.gesture?.kind === 'node' && this.gesture.dragging ? this.gesture.node : null;
    for (let i = 0; i < count; i++) {
      const node = this.nodes[i];
      // The pointer, not the worker's echo, places a node under drag.
      if (node === dragged) continue;
      node.x = positions[2 * i];
      node.y = positions[2 * i + 1];
    }
    this.markDirty();
  }

  setHovered(id: string | null): void {
    if (id === this.hovered) return;
    this.hovered = id;
    this.markDirty();
  }

  setSelected(id: string | null): void {
    if (id === this.selected) return;
    this.selected = id;
    this.markDirty();
  }

  setQuery(text: string): void {
    if (text === this.query) return;
    this.query = text;
    this.markDirty();
  }

  resize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.app.renderer.resize(width, height);
    this.placeWorld();
    this.markDirty();
  }

  zoomToFit(padding = 80): void {
    const view = fitView(this.nodes, this.width, this.height, padding);
    if (!view) return;
    this.view = view;
    this.placeWorld();
    this.markDirty();
  }

  setTheme(colors: DocGraphColors): void {
    this.colors = colors;
    this.app.renderer.background.color = colors.bg;
    for (const label of this.labels) label.tint = colors.label;
    this.nodeStyles.fill('');
    this.markDirty();
  }

  forceRender(): void {
    this.markDirty();
    this.draw();
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    cancelAnimationFrame(this.frame);
    const canvas = this.app.canvas;
    canvas.removeEventListener('pointerdown', this.onPointerDown);
    canvas.removeEventListener('pointermove', this.onPointerMove);
    canvas.removeEventListener('pointerup', this.onPointerUp);
    canvas.removeEventListener('pointercancel', this.onPointerUp);
    canvas.removeEventListener('pointerleave', this.onPointerLeave);
    canvas.removeEventListener('wheel', this.onWheel);
    this.app.destroy({ removeView: true }, { children: true });
  }

  private markDirty(): void {
    this.dirty = true;
  }

  private placeWorld(): void {
    this.world.position.set(this.width / 2 + this.view.panX, this.height / 2 + this.view.panY);
    this.world.scale.set(this.view.zoom);
  }

  private readonly loop = () => {
    if (this.destroyed) return;
    this.frame = requestAnimationFrame(this.loop);
    if (this.dirty) this.draw();
  };

  private draw(): void {
    if (this.destroyed) return;
    try {
      this.drawEdges();
      this.drawNodes();
      this.app.render();
      this.dirty = false;
    } catch (error) {
      console.error('[PixiGraph]', error);
    }
  }

  private drawEdges(): void {
    const g = this.edgeLayer;
    g.clear();
    const hovered = this.hovered;
    let plain = 0;
    let lit = 0;
    // Plain edges first, so the highlighted ones lie on top.
    for (let pass = 0; pass < 2; pass++) {
      for (const edge of this.edges) {
        const touches = hovered !== null && (edge.source === hovered || edge.target === hovered);
        if (touches !== (pass === 1)) continue;
        const a = this.nodes[this.indexById.get(edge.source) ?? -1];
        const b = this.nodes[this.indexById.get(edge.target) ?? -1];
        if (!a || !b || a.x === undefined || b.x === undefined) continue;
        g.moveTo(a.x, a.y!).lineTo(b.x, b.y!);
        if (pass === 0) plain++;
        else lit++;
      }
      if (pass === 0 && plain > 0) {
        g.stroke({ width: 1, color: this.colors.edge, alpha: hovered !== null ? DIM : 1 });
      } else if (pass === 1 && lit > 0) {
        g.stroke({ width: 2, color: this.colors.edgeHighlight, alpha: 1 });
      }
    }
  }

  private drawNodes(): void {
    const hovered = this.hovered;
    const near = hovered !== null ? this.neighbours.get(hovered) : undefined;
    const query = this.query;
    const zoomLabels = labelOpacity(this.view.zoom);
    const labelScale = 1 / this.view.zoom;
    const { accent, orphan, selectedRing } = this.colors;

    for (let i = 0; i < this.nodes.length; i++) {
      const node = this.nodes[i];
      const shape = this.nodeShapes[i];
      const label = this.labels[i];
      if (node.x === undefined || node.y === undefined) {
        shape.visible = false;
        label.visible = false;
        continue;
      }
      const isHovered = node.id === hovered;
      let alpha = 1;
      if (hovered !== null && !isHovered && !near?.has(node.id)) alpha = DIM;
      if (query && !node.label.toLowerCase().includes(query)) alpha = Math.min(alpha, DIM);

      const r = nodeRadius(node.linkCount);
      const isSelected = node.id === this.selected;
      const style = `${r}|${isHovered ? 1 : 0}|${isSelected ? 1 : 0}`;
      if (this.nodeStyles[i] !== style) {
        this.nodeStyles[i] = style;
        shape.clear();
        if (isHovered) {
          shape.circle(0, 0, r + 5).fill({ color: accent, alpha: 0.16 });
          shape.circle(0, 0, r + 2).fill({ color: accent, alpha: 0.33 });
        }
        shape.circle(0, 0, r).fill({ color: node.linkCount === 0 ? orphan : accent });
        if (isSelected) shape.circle(0, 0, r + 2.5).stroke({ width: 1.5, color: selectedRing });
      }
      shape.visible = true;
      shape.position.set(node.x, node.y);
      shape.alpha = alpha;

      if (zoomLabels > 0.01 || isHovered) {
        label.visible = true;
        label.alpha = alpha * (isHovered ? 1 : zoomLabels);
        label.position.set(node.x, node.y + r + 2);
        label.scale.set(labelScale);
      } else {
        label.visible = false;
      }
    }
  }

  private canvasPoint(event: PointerEvent | WheelEvent): [number, number] {
    const box = this.app.canvas.getBoundingClientRect();
    return [event.clientX - box.left, event.clientY - box.top];
  }

  private nodeAt(px: number, py: number): GraphNodeRecord | null {
    const [wx, wy] = screenToWorld(this.view, this.width, this.height, px, py);
    return hitTest(this.nodes, wx, wy);
  }

  private readonly onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const [px, py] = this.canvasPoint(event);
    const node = this.nodeAt(px, py);
    this.gesture = node
      ? { kind: 'node', node, startX: px, startY: py, dragging: false }
      : {
          kind: 'pan',
          startX: px,
          startY: py,
          panX: this.view.panX,
          panY: this.view.panY,
          moved: 0,
        };
    this.app.canvas.setPointerCapture?.(event.pointerId);
  };

  private readonly onPointerMove = (event: PointerEvent) => {
    const [px, py] = this.canvasPoint(event);
    const gesture = this.gesture;
    if (gesture?.kind === 'node') {
      if (!gesture.dragging && Math.hypot(px - gesture.startX, py - gesture.startY) > CLICK_SLOP) {
        gesture.dragging = true;
      }
      if (gesture.dragging) {
        const [wx, wy] = screenToWorld(this.view, this.width, this.height, px, py);
        gesture.node.x = wx;
        gesture.node.y = wy;
        this.onPinNode?.(gesture.node.id, wx, wy);
        this.markDirty();
      }
    } else if (gesture?.kind === 'pan') {
      const dx = px - gesture.startX;
      const dy = py - gesture.startY;
      gesture.moved = Math.max(gesture.moved, Math.hypot(dx, dy));
      this.view = { ...this.view, panX: gesture.panX + dx, panY: gesture.panY + dy };
      this.placeWorld();
      this.markDirty();
    }
    const hit = gesture?.kind === 'node' && gesture.dragging ? gesture.node : this.nodeAt(px, py);
    this.app.canvas.style.cursor = hit ? 'pointer' : 'default';
    this.setHovered(hit ? hit.id : null);
  };

  private readonly onPointerUp = (event: PointerEvent) => {
    const gesture = this.gesture;
    if (!gesture || event.button !== 0) return;
    this.gesture = null;
    if (gesture.kind === 'node') {
      if (gesture.dragging) this.onPinNode?.(gesture.node.id);
      else this.onNodeClick(gesture.node);
    } else if (gesture.moved < CLICK_SLOP) {
      this.onNodeClick(null);
    }
  };

  private readonly onPointerLeave = () => {
    this.app.canvas.style.cursor = 'default';
    this.setHovered(null);
  };

  private readonly onWheel = (event: WheelEvent) => {
    event.preventDefault();
    const [px, py] = this.canvasPoint(event);
    this.view = zoomAt(this.view, this.width, this.height, px, py, event.deltaY);
    this.placeWorld();
    this.markDirty();
  };
}
