// Writes the drafts of documents to the host's drafts store: a change is
// written once typing has paused, and every call for one document waits for
// the one before it, since the host may finish two overlapping calls in
// either order. Removing a draft drops the write still waiting, and a write
// is judged when it is due (not when it was asked for), so a late write
// never brings back a draft that a save or a discard just removed.

/** One document of one project. */
export interface DraftKey {
  projectId: string;
  path: string;
}

/** The store's calls; `B` describes the disk version a draft started from. */
export interface DraftStoreCalls<B> {
  save(key: DraftKey, content: string, base: B): Promise<unknown>;
  discard(key: DraftKey): Promise<unknown>;
}

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const WINDOW_TIMERS: Timers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Typing pauses this long before the draft is written. */
export const DRAFT_WRITE_DELAY_MS = 1000;

type Write<B> =
  { kind: 'save'; content: string; base: B; wanted: () => boolean } | { kind: 'discard' };

interface DocumentWrites<B> {
  key: DraftKey;
  /** Settles when the last call sent for the document has finished. */
  tail: Promise<void>;
  /** The write that waits for typing to pause, with its timer. */
  waiting: { write: Write<B>; timer: unknown } | null;
}

const id = (key: DraftKey) => `${key.projectId}\n${key.path}`;

export class DraftWriter<B> {
  private readonly documents = new Map<string, DocumentWrites<B>>();

  constructor(
    private readonly store: DraftStoreCalls<B>,
    private readonly delayMs = DRAFT_WRITE_DELAY_MS,
    private readonly timers: Timers = WINDOW_TIMERS,
  ) {}

  /**
   * Keeps `content` as the document's draft once typing pauses, if `wanted`
   * still says so then (the edits may have been saved meanwhile).
   */
  keep(key: DraftKey, content: string, base: B, wanted: () => boolean = () => true): void {
    this.wait(key, { kind: 'save', content, base, wanted });
  }

  /** Removes the draft once typing pauses (the edits were taken back). */
  forget(key: DraftKey): void {
    this.wait(key, { kind: 'discard' });
  }

  /** Sends the waiting write now; settles when every call for the document has. */
  flush(key: DraftKey): Promise<void> {
    const write = this.takeWaiting(key);
    if (write) this.send(key, write);
    return this.settled(key);
  }

  /** Sends every waiting write now (the page is going away). */
  flushAll(): void {
    for (const doc of [...this.documents.values()]) if (doc.waiting) void this.flush(doc.key);
  }

  /** Removes the draft now; a write still waiting is dropped. */
  discard(key: DraftKey): Promise<void> {
    this.takeWaiting(key);
    this.send(key, { kind: 'discard' });
    return this.settled(key);
  }

  /** Settles once every call sent for the document has finished (not the waiting one). */
  settled(key: DraftKey): Promise<void> {
    return this.documents.get(id(key))?.tail ?? Promise.resolve();
  }

  /** Stops the document's waiting write, if any, and hands it over. */
  private takeWaiting(key: DraftKey): Write<B> | null {
    const doc = this.documents.get(id(key));
    if (!doc?.waiting) return null;
    const { write, timer } = doc.waiting;
    this.timers.clear(timer);
    doc.waiting = null;
    return write;
  }

  private wait(key: DraftKey, write: Write<B>): void {
    const doc = this.document(key);
    if (doc.waiting) this.timers.clear(doc.waiting.timer);
    const timer = this.timers.set(() => {
      if (doc.waiting?.timer !== timer) return;
      doc.waiting = null;
      this.send(key, write);
    }, this.delayMs);
    doc.waiting = { write, timer };
  }

  private send(key: DraftKey, write: Write<B>): void {
    if (write.kind === 'save' && !write.wanted()) return;
    const doc = this.document(key);
    const call = () =>
      write.kind === 'save'
        ? this.store.save(key, write.content, write.base)
        : this.store.discard(key);
    // A failed call leaves the store as it was; the next one still runs.
    const tail = doc.tail.then(call).then(
      () => undefined,
      () => undefined,
    );
    doc.tail = tail;
    void tail.then(() => {
      if (doc.tail === tail && !doc.waiting) this.documents.delete(id(key));
    });
  }

  private document(key: DraftKey): DocumentWrites<B> {
    let doc = this.documents.get(id(key));
    if (!doc) {
      doc = { key, tail: Promise.resolve(), waiting: null };
      this.documents.set(id(key), doc);
    }
    return doc;
  }
}
