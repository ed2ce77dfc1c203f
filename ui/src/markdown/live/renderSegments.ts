// The incremental rendering of the live view: a changed document is
// rendered segment by segment (see parse/segments.ts), and the segments that
// stayed the same keep the nodes the view shows; a large one is rendered in
// pieces as the parse worker hands them over.

import { HEADING_ID_ATTRIBUTE, type ElementOptions } from '../parse/elements';
import { markAttribute } from '../parse/provenance';
import type { DecoratedDocument } from '../page/decorate';
import { renderDocumentSteps } from '../page/render';
import { runSteps } from '../page/steps';

/** A run of segments of a rendered document (see parse/segments.ts) and the nodes that show it. */
export interface RenderedSegment {
  /** Its HTML, as the parser wrote it. */
  html: string;
  /** The mark attribute of the rendering it came from, as written in `html`. */
  mark: string;
  /** `html` without `mark`: what renderings compare. Taken when first needed. */
  key?: string;
  nodes: Node[];
  /** Its code blocks' code elements, for the highlighter. */
  code: Element[];
}

export interface SegmentedDocument extends DecoratedDocument {
  segments: RenderedSegment[];
}

// Between the new segments while they are parsed together: one of the
// parser's own elements (it carries the mark, which raw HTML cannot forge).
const CUT_TAG = 'md-cut';

const unmark = (html: string, mark: string) => html.split(mark).join('');

function keyOfSegment(segment: RenderedSegment): string {
  segment.key ??= unmark(segment.html, segment.mark);
  return segment.key;
}

// `<h2/>` opens a heading too: the HTML5 parser ignores the slash.
const HEADING_TAG = /<h[1-4](?=[\s/>])([^>]*)>/gi;

/**
 * Whether the HTML has a heading whose id the outline did not give: its id
 * comes from the order of all such headings in the document, which a part
 * of it cannot tell. Only the parser's own headings (they carry `mark`) can
 * have the outline's.
 */
function hasHeadingWithoutOutlineId(html: string, mark: string): boolean {
  HEADING_TAG.lastIndex = 0;
  for (let m = HEADING_TAG.exec(html); m; m = HEADING_TAG.exec(html)) {
    if (!(m[1].includes(` ${HEADING_ID_ATTRIBUTE}=`) && m[1].endsWith(mark))) return true;
  }
  return false;
}

/**
 * How many of `next`, read forwards from `from` (backwards from `to` when
 * `backwards`), make up exactly `key`; 0 when they do not.
 */
function sameAs(
  key: string,
  next: (i: number) => string,
  from: number,
  to: number,
  backwards: boolean,
): number {
  let length = 0;
  for (let n = 1; n <= to - from; n++) {
    const piece = next(backwards ? to - n : from + n - 1);
    length += piece.length;
    if (length > key.length) return 0;
    const at = backwards ? key.length - length : length - piece.length;
    if (!key.startsWith(piece, at)) return 0;
    if (length === key.length) return n;
  }
  return 0;
}

/** The top-level nodes between the cuts, one group per unit; null when a cut is not at the top. */
function splitAtCuts(
  doc: DecoratedDocument,
  count: number,
): { nodes: Node[]; code: Element[] }[] | null {
  const groups: Node[][] = [[]];
  for (const node of doc.nodes) {
    if (node.nodeType === Node.ELEMENT_NODE && (node as Element).localName === CUT_TAG) {
      groups.push([]);
    } else groups[groups.length - 1].push(node);
  }
  if (groups.length !== count) return null;
  const groupOf = new Map<Node, number>();
  groups.forEach((nodes, i) => nodes.forEach((node) => groupOf.set(node, i)));
  const code: Element[][] = groups.map(() => []);
  for (const element of doc.code) {
    let top: Node = element;
    while (top.parentNode && !groupOf.has(top)) top = top.parentNode;
    code[groupOf.get(top) ?? 0].push(element);
  }
  return groups.map((nodes, i) => ({ nodes, code: code[i] }));
}

// The least HTML parsed as one unit: a cut for every block of a long
// document would cost its parse as many elements again, and the nodes kept
// would save little more than with units of this size.
const UNIT_CHARS = 8192;

/** Consecutive segments joined into units of at least `size` characters. */
function units(segments: readonly string[], size: number): string[] {
  const out: string[] = [];
  let unit = '';
  for (const segment of segments) {
    unit += segment;
    if (unit.length >= size) {
      out.push(unit);
      unit = '';
    }
  }
  if (unit) out.push(unit);
  return out;
}

const documentOf = (segments: RenderedSegment[]): SegmentedDocument => ({
  segments,
  nodes: segments.flatMap((s) => s.nodes),
  code: segments.flatMap((s) => s.code),
});

/**
 * A rendering of a changed document for a view that shows `shown`: the
 * segments that are the same at the start and at the end keep their nodes,
 * and only those between them are parsed, sanitised and decorated (in
 * steps, see `renderDocumentSteps`), in units of at least `unitChars`.
 * `shown` must come from renderings with the same `options`: raw HTML is
 * decorated with them, and its segments do not show it. A document with
 * headings the outline does not know is rendered whole.
 */
export function* renderSegmentsSteps(
  next: readonly string[],
  shown: readonly RenderedSegment[],
  marker: string,
  options: ElementOptions,
  unitChars = UNIT_CHARS,
): Generator<void, SegmentedDocument> {
  const mark = markAttribute(marker);
  let first = 0;
  let last = next.length;
  let kept = 0;
  let keptAtEnd = shown.length;
  if (shown.length > 0 && !next.some((html) => hasHeadingWithoutOutlineId(html, mark))) {
    const keys: string[] = [];
    const key = (i: number) => (keys[i] ??= unmark(next[i], mark));
    for (
      let n;
      kept < shown.length && (n = sameAs(keyOfSegment(shown[kept]), key, first, last, false));
    ) {
      first += n;
      kept++;
    }
    for (
      let n;
      keptAtEnd > kept && (n = sameAs(keyOfSegment(shown[keptAtEnd - 1]), key, first, last, true));
    ) {
      last -= n;
      keptAtEnd--;
    }
  }
  const changed = units(next.slice(first, last), unitChars);
  let fresh: RenderedSegment[] = [];
  if (changed.length > 0) {
    const cut = `<${CUT_TAG}${mark}></${CUT_TAG}>`;
    const doc = yield* renderDocumentSteps(changed.join(cut), marker, options);
    const split = splitAtCuts(doc, changed.length);
    if (split) {
      fresh = split.map((group, i) => ({ ...group, html: changed[i], mark }));
    } else {
      // Raw HTML held a cut: the changed segments stay one.
      for (const element of doc.body.querySelectorAll(CUT_TAG)) element.remove();
      const nodes = Array.from(doc.body.childNodes);
      fresh = [{ html: changed.join(''), mark, nodes, code: doc.code }];
    }
  }
  return documentOf([...shown.slice(0, kept), ...fresh, ...shown.slice(keptAtEnd)]);
}

/**
 * A fresh rendering of a document whose segments come in pieces (see
 * `segmentPieces`): each piece is parsed, sanitised and decorated as soon as
 * it comes, while the parser reads on. Headings the outline does not know
 * are numbered across the document: from the first piece that has one on,
 * the pieces wait for the end and are rendered together.
 */
export class PiecewiseRendering {
  private readonly done: RenderedSegment[] = [];
  private waiting: string[] = [];
  private together = false;

  constructor(
    private readonly marker: string,
    private readonly options: ElementOptions,
  ) {}

  add(piece: readonly string[]): void {
    // One at a time: a document in one piece can exceed the engine's argument limit.
    for (const html of piece) this.waiting.push(html);
    const mark = markAttribute(this.marker);
    this.together ||= piece.some((html) => hasHeadingWithoutOutlineId(html, mark));
    if (!this.together) runSteps(this.renderWaiting());
  }

  /**
   * The start of the document rendered so far; null when nothing is, or
   * when the pieces wait to be rendered together.
   */
  soFar(): SegmentedDocument | null {
    return this.done.length > 0 && !this.together ? documentOf(this.done.slice()) : null;
  }

  /** The whole rendering, once the last piece is in, in steps (see `renderDocumentSteps`). */
  *finishSteps(): Generator<void, SegmentedDocument> {
    yield* this.renderWaiting();
    return documentOf(this.done);
  }

  private *renderWaiting(): Generator<void, void> {
    if (this.waiting.length === 0) return;
    const waiting = this.waiting;
    this.waiting = [];
    const { segments } = yield* renderSegmentsSteps(waiting, [], this.marker, this.options);
    for (const segment of segments) this.done.push(segment);
  }
}
