// What a live view keeps between its renderings.

import type { ElementOptions } from '../parse/elements';
import type { RenderedSegment, SegmentedDocument } from './renderSegments';

/**
 * What a live view keeps of the rendering it shows, for the next one: the
 * rendering (its segments keep their nodes), and the options it was
 * rendered with (its raw HTML was decorated with them).
 */
export class Shown {
  private options: ElementOptions | null = null;
  private doc: SegmentedDocument | null = null;

  /** Called once a rendering is on screen. */
  record(options: ElementOptions, doc: SegmentedDocument): void {
    this.options = options;
    this.doc = doc;
  }

  /** The rendering on screen, if it was made with `options` (for the same document). */
  shownWith(options: ElementOptions): SegmentedDocument | null {
    return this.options === options ? this.doc : null;
  }

  /** The segments a rendering with `options` can keep. */
  keptFor(options: ElementOptions): RenderedSegment[] {
    return this.shownWith(options)?.segments ?? [];
  }
}
