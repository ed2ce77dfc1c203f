// The document graph drawn with pixi.js on a WebGL canvas. The scene is one
// world layer (edges, then nodes, then labels) placed at the canvas centre
// plus the pan and scaled by the zoom; it is redrawn on animation frames, and
// only when something changed.
//
// Graphs of ten thousand documents must stay smooth on a software renderer,
// so nothing in a frame grows with the graph but plain array work: edges
// are one line mesh whose vertices are the nodes themselves (a position
// update is one buffer upload), nodes are particles of one disc texture, and
// labels are made the first time they show. Panning and zooming only move
// the world.

import 'pixi.js/unsafe-eval';
import {
  Application,
  BitmapText,
  Container,
  Graphics,
  Mesh,
  MeshGeometry,
  Particle,
  ParticleContainer,
  Texture,
} from 'pixi.js';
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
/** Radius of the disc texture every node is drawn with, scaled to its own. */
const DISC = 32;
/** Labels made per frame at most, so that zooming in on a large graph never holds the page. */
const LABELS_PER_FRAME = 300;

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
  /** Per node, the indices of the edges that touch it. */
  private edgesOf: number[][] = [];
  private hovered: string | null = null;
  private selected: string | null = null;
  private query = '';
  private view: View = { zoom: 1, panX: 0, panY: 0 };
  private gesture: Gesture | null = null;
  private dirty = true;
  /** Positions changed since the last frame: the edge mesh's vertices go up again. */
  private moved = false;
  private frame = 0;
  private destroyed = false;
  private drawnNodes = -1;

  private readonly world = new Container();
  private readonly edgeLayer = new Container();
  private readonly edgeHighlight = new Graphics();
  /** The hovered node's halo and ring, under the nodes. */
  private readonly hoverLayer = new Graphics();
  private readonly nodeLayer: ParticleContainer;
  /** The selected node's ring, over the nodes. */
  private readonly selectLayer = new Graphics();
  private readonly labelLayer = new Container();
  private readonly disc: Texture;
  /** x0, y0, x1, y1, … of the nodes: the edge mesh's vertex buffer. */
  private positions = new Float32Array(0);
  private edgeMesh: Mesh | null = null;
  private particles: Particle[] = [];
  private labels: (BitmapText | null)[] = [];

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
    // A white disc, tinted and scaled per node; mipmaps keep small ones round.
    const disc = new Graphics().circle(DISC, DISC, DISC).fill(0xffffff);
    this.disc = app.renderer.generateTexture({
      target: disc,
      antialias: true,
      textureSourceOptions: { autoGenerateMipmaps: true, scaleMode: 'linear' },
    });
    disc.destroy();
    this.nodeLayer = new ParticleContainer({
      texture: this.disc,
      dynamicProperties: {
        position: true,
        color: true,
        vertex: false,
        rotation: false,
        uvs: false,
      },
    });
    this.world.addChild(
      this.edgeLayer,
      this.edgeHighlight,
      this.hoverLayer,
      this.nodeLayer,
      this.selectLayer,
      this.labelLayer,
    );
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

  /** Replaces the graph: positions are forgotten, the filter cleared, labels made anew as they show. */
  setGraph(nodes: readonly DocGraphNode[], edges: readonly DocGraphEdge[]): void {
    this.nodes = nodes.map((node) => ({ ...node }));
    this.indexById = new Map(this.nodes.map((node, i) => [node.id, i]));
    // Edges whose ends are not both nodes are never drawn.
    this.edges = edges.filter((e) => this.indexById.has(e.source) && this.indexById.has(e.target));
    this.neighbours = new Map();
    this.edgesOf = this.nodes.map(() => []);
    const indices = new Uint32Array(this.edges.length * 2);
    this.edges.forEach(({ source, target }, k) => {
      if (!this.neighbours.has(source)) this.neighbours.set(source, new Set());
      if (!this.neighbours.has(target)) this.neighbours.set(target, new Set());
      this.neighbours.get(source)!.add(target);
      this.neighbours.get(target)!.add(source);
      const s = this.indexById.get(source)!;
      const t = this.indexById.get(target)!;
      indices[2 * k] = s;
      indices[2 * k + 1] = t;
      this.edgesOf[s].push(k);
      this.edgesOf[t].push(k);
    });
    this.query = '';
    if (this.hovered !== null && !this.indexById.has(this.hovered)) this.hovered = null;

    this.positions = new Float32Array(this.nodes.length * 2);
    this.edgeMesh?.destroy({ children: true });
    this.edgeMesh = null;
    if (this.edges.length) {
      const geometry = new MeshGeometry({
        positions: this.positions,
        uvs: new Float32Array(this.positions.length),
        indices,
        topology: 'line-list',
      });
      // One draw of its own: the batcher would copy every vertex each frame.
      geometry.batchMode = 'no-batch';
      this.edgeMesh = new Mesh({ geometry, texture: Texture.WHITE });
      this.edgeMesh.visible = false;
      this.edgeLayer.addChild(this.edgeMesh);
    }

    this.nodeLayer.particleChildren.length = 0;
    this.particles = this.nodes.map((node) => {
      const scale = nodeRadius(node.linkCount) / DISC;
      return new Particle({
        texture: this.disc,
        anchorX: 0.5,
        anchorY: 0.5,
        scaleX: scale,
        scaleY: scale,
        alpha: 0,
      });
    });
    this.nodeLayer.particleChildren.push(...this.particles);
    this.nodeLayer.update();

    for (const label of this.labels) label?.destroy();
    this.labelLayer.removeChildren();
    this.labels = this.nodes.map(() => null);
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
      const x = positions[2 * i];
      const y = positions[2 * i + 1];
      node.x = x;
      node.y = y;
      this.positions[2 * i] = x;
      this.positions[2 * i + 1] = y;
    }
    this.moved = true;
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
    for (const label of this.labels) if (label) label.tint = colors.label;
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
    this.disc.destroy(true);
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
      const drawn = this.drawNodes();
      this.app.render();
      // Labels still to be made keep the frames coming.
      this.dirty = this.labelsPending;
      // How many nodes the last frame showed: tests and benchmarks wait on it.
      if (drawn !== this.drawnNodes) {
        this.drawnNodes = drawn;
        this.app.canvas.dataset.drawnNodes = String(drawn);
      }
    } catch (error) {
      console.error('[PixiGraph]', error);
    }
  }

  private position(index: number): [number, number] | null {
    const node = this.nodes[index];
    return node?.x === undefined || node.y === undefined ? null : [node.x, node.y];
  }

  private drawEdges(): void {
    const mesh = this.edgeMesh;
    const hovered = this.hovered;
    if (mesh) {
      if (this.moved) {
        mesh.geometry.getBuffer('aPosition').update();
        this.moved = false;
      }
      // Edges show once the layout has placed their nodes; the layout
      // places all of them at once.
      mesh.visible = this.nodes.length > 0 && this.nodes[0].x !== undefined;
      mesh.tint = this.colors.edge;
      mesh.alpha = hovered !== null ? DIM : 1;
    }
    const g = this.edgeHighlight;
    g.clear();
    const at = hovered !== null ? this.indexById.get(hovered) : undefined;
    if (at === undefined) return;
    let lit = 0;
    for (const k of this.edgesOf[at]) {
      const edge = this.edges[k];
      const a = this.position(this.indexById.get(edge.source)!);
      const b = this.position(this.indexById.get(edge.target)!);
      if (!a || !b) continue;
      g.moveTo(a[0], a[1]).lineTo(b[0], b[1]);
      lit++;
    }
    if (lit > 0) g.stroke({ width: 2, color: this.colors.edgeHighlight, alpha: 1 });
  }

  private labelsPending = false;

  /** Returns how many nodes were drawn (those with a position). */
  private drawNodes(): number {
    const hovered = this.hovered;
    const near = hovered !== null ? this.neighbours.get(hovered) : undefined;
    const query = this.query;
    const zoomLabels = labelOpacity(this.view.zoom);
    const labelScale = 1 / this.view.zoom;
    const { accent, orphan, selectedRing } = this.colors;
    // The world's part of the canvas, with a margin for labels under the edge.
    const [left, top] = screenToWorld(this.view, this.width, this.height, -100, -40);
    const [right, bottom] = screenToWorld(
      this.view,
      this.width,
      this.height,
      this.width + 100,
      this.height,
    );
    let drawn = 0;
    let made = 0;
    this.labelsPending = false;
    this.hoverLayer.clear();
    this.selectLayer.clear();

    for (let i = 0; i < this.nodes.length; i++) {
      const node = this.nodes[i];
      const particle = this.particles[i];
      let label = this.labels[i];
      if (node.x === undefined || node.y === undefined) {
        particle.alpha = 0;
        if (label) label.visible = false;
        continue;
      }
      drawn++;
      const isHovered = node.id === hovered;
      let alpha = 1;
      if (hovered !== null && !isHovered && !near?.has(node.id)) alpha = DIM;
      if (query && !node.label.toLowerCase().includes(query)) alpha = Math.min(alpha, DIM);

      const r = nodeRadius(node.linkCount);
      if (isHovered) {
        this.hoverLayer.circle(node.x, node.y, r + 5).fill({ color: accent, alpha: 0.16 * alpha });
        this.hoverLayer.circle(node.x, node.y, r + 2).fill({ color: accent, alpha: 0.33 * alpha });
      }
      particle.x = node.x;
      particle.y = node.y;
      particle.tint = node.linkCount === 0 ? orphan : accent;
      particle.alpha = alpha;
      if (node.id === this.selected) {
        this.selectLayer
          .circle(node.x, node.y, r + 2.5)
          .stroke({ width: 1.5, color: selectedRing, alpha });
      }

      const inView = node.x >= left && node.x <= right && node.y >= top && node.y <= bottom;
      if ((zoomLabels > 0.01 && inView) || isHovered) {
        if (!label) {
          if (made >= LABELS_PER_FRAME && !isHovered) {
            this.labelsPending = true;
            continue;
          }
          label = this.makeLabel(i);
          made++;
        }
        label.visible = true;
        label.alpha = alpha * (isHovered ? 1 : zoomLabels);
        label.position.set(node.x, node.y + r + 2);
        label.scale.set(labelScale);
      } else if (label) {
        label.visible = false;
      }
    }
    return drawn;
  }

  private makeLabel(index: number): BitmapText {
    const label = new BitmapText({
      text: this.nodes[index].label,
      style: { fontFamily: LABEL_FONT, fontSize: LABEL_SIZE, fill: 0xffffff },
    });
    label.anchor.set(0.5, 0);
    label.tint = this.colors.label;
    this.labels[index] = label;
    this.labelLayer.addChild(label);
    return label;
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
