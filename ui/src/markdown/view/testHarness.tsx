// A route-less stage for end-to-end tests and benchmarks of the document
// view in the real web view. The page loads it only under WebDriver
// automation; it defines no global, and is driven through DOM events on the
// document (dispatching an event is synchronous, so a test reads the answer
// from the event's detail right after dispatching it).

import markdownIt from 'markdown-it';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { decorateSteps } from '../page/decorate';
import type { ElementOptions } from '../parse/elements';
import { extractHeadings } from '../parse/headings';
import { highlightCodeBlocks } from '../blocks/highlight';
import { MarkdownDocument } from './MarkdownDocument';
import { markdownToHtml, markdownToSegments, segmentPieces } from '../parse/markdownToHtml';
import { PiecewiseRendering, renderSegmentsSteps } from '../live/renderSegments';
import { renderDocument, renderMarkdownHtml } from '../page/render';
import { preprocessMarkdown } from '../parse/preprocess';
import { newGeneratedMarker } from '../parse/provenance';
import { parseAndSanitizeSteps } from '../page/sanitize';
import { runSteps } from '../page/steps';
import { PIECE_CHARS } from '../worker/parseClient';

/**
 * detail: { content } → { followed: [document paths the reader followed] }.
 * Shown at once for documents under 64 KB; larger ones are rendered later.
 */
export const RENDER_EVENT = 'scrivlet-test:render';
/**
 * detail: { content, runs } → a promise of { mountMs, layoutMs, pipelineMs,
 * markdownItMs } (one figure per run) and `stages`, each pipeline step timed
 * alone. `mountMs` runs from the new content to its nodes in the page.
 */
export const BENCH_EVENT = 'scrivlet-test:bench';
export const STAGE_ID = 'scrivlet-test-stage';

let root: Root | null = null;
let serial = 0;
const followed: string[] = [];

function stage(): Root {
  if (root) return root;
  const element = document.createElement('div');
  element.id = STAGE_ID;
  document.body.append(element);
  root = createRoot(element);
  return root;
}

/** Renders a document afresh (a new view, so no lightbox or state carries over). */
function show(content: string): void {
  const target = stage();
  flushSync(() =>
    target.render(
      <MarkdownDocument
        key={++serial}
        content={content}
        basePath="docs/stage.md"
        projectId="test-stage"
        projectRoot={null}
        onInternalLink={(path) => followed.push(path)}
      />,
    ),
  );
}

/** Each step of the pipeline timed alone, to show where the time goes. */
function stageTimes(content: string): Record<string, number> {
  const stages: Record<string, number> = {};
  const time = <T,>(name: string, step: () => T): T => {
    const start = performance.now();
    const result = step();
    stages[name] = performance.now() - start;
    return result;
  };
  const marker = newGeneratedMarker();
  const options: ElementOptions = {
    link: { basePath: 'docs/stage.md', projectId: 'test-stage', canOpenCode: false, desktop: true },
    staticMode: false,
    includeCodeCopyButton: true,
    lightbox: true,
  };
  time('rewrites', () => preprocessMarkdown(content));
  time('whole pipeline (renderDocument)', () => renderDocument(content, options));
  time('whole pipeline in segments (the live view)', () =>
    runSteps(
      renderSegmentsSteps(markdownToSegments(content, marker, options), [], marker, options),
    ),
  );
  const pieces = time("markdown in pieces (the worker's share)", () => [
    ...segmentPieces(content, marker, options, PIECE_CHARS),
  ]);
  time("pieces rendered one by one (the page's share)", () => {
    const rendering = new PiecewiseRendering(marker, options);
    for (const piece of pieces) rendering.add(piece);
    return runSteps(rendering.finishSteps());
  });
  time('outline', () => extractHeadings(content));
  time('markdown, plain', () => markdownToHtml(content, marker));
  const html = time('rewrites + outline + markdown', () =>
    markdownToHtml(content, marker, options),
  );
  // The page's HTML5 parser alone, for scale: the next step includes one such parse.
  time('html5 parse', () => new DOMParser().parseFromString(html, 'text/html'));
  const { body, raw } = time('html5 parse + sanitise', () =>
    runSteps(parseAndSanitizeSteps(html, marker)),
  );
  const doc = time('decorate', () => runSteps(decorateSteps(body, raw, marker, options)));
  const target = document.createElement('div');
  document.body.append(target);
  time('insert', () => {
    for (const node of doc.nodes) target.appendChild(node);
  });
  time('highlight (after the commit, in slices)', () => highlightCodeBlocks(target));
  target.remove();
  return stages;
}

/** Resolves once the stage shows a document: large ones are rendered later. */
function committed(): Promise<void> {
  const container = document.getElementById(STAGE_ID)!;
  const shows = () => (container.querySelector('.md-document')?.childNodes.length ?? 0) > 0;
  if (shows()) return Promise.resolve();
  return new Promise((resolve, reject) => {
    // A document that never shows fails the run rather than hanging it.
    const timer = setTimeout(() => {
      observer.disconnect();
      reject(new Error('the document was not shown within a minute'));
    }, 60_000);
    const observer = new MutationObserver(() => {
      if (!shows()) return;
      clearTimeout(timer);
      observer.disconnect();
      resolve();
    });
    observer.observe(container, { childList: true, subtree: true });
  });
}

async function bench(content: string, runs: number) {
  const bare = markdownIt({ html: true, linkify: true });
  const out = {
    mountMs: [] as number[],
    layoutMs: [] as number[],
    pipelineMs: [] as number[],
    markdownItMs: [] as number[],
  };
  const container = document.getElementById(STAGE_ID);
  for (let i = 0; i < runs; i++) {
    show('');
    const start = performance.now();
    show(content);
    await committed();
    const done = performance.now();
    void container?.offsetHeight;
    const laidOut = performance.now();
    out.mountMs.push(done - start);
    out.layoutMs.push(laidOut - start);

    const pipelineStart = performance.now();
    renderMarkdownHtml(content);
    out.pipelineMs.push(performance.now() - pipelineStart);

    const bareStart = performance.now();
    bare.render(content);
    out.markdownItMs.push(performance.now() - bareStart);
  }
  show('');
  return { ...out, stages: stageTimes(content) };
}

document.addEventListener(RENDER_EVENT, (event) => {
  const detail = (event as CustomEvent<{ content: string; followed?: string[] }>).detail;
  show(detail.content);
  detail.followed = followed;
});

document.addEventListener(BENCH_EVENT, (event) => {
  const detail = (event as CustomEvent<{ content: string; runs: number; result?: unknown }>).detail;
  stage();
  detail.result = bench(detail.content, detail.runs);
});

document.documentElement.dataset.testStage = 'ready';
