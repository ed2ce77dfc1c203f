// Benchmarks of the table view's parsing in the real web view, loaded only
// under WebDriver automation (as the document view's stage is). Driven by a
// DOM event whose detail receives a promise of the figures.

import Papa from 'papaparse';
import { detectDelimiter } from './delimited';
import { TableModel } from './tableModel';

/** detail: { url, name, runs } → result: promise of { papaparseMs: [], oursMs: [], rows }. */
export const PARSE_BENCH_EVENT = 'scrivlet-test:delimited-parse';

// As the worker reads a file: in pieces of this many characters.
const PIECE = 2 * 1024 * 1024;

async function bench(url: string, name: string, runs: number) {
  const text = await (await fetch(url)).text();
  const papaparseMs: number[] = [];
  const oursMs: number[] = [];
  let rows = 0;
  for (let i = 0; i < runs; i++) {
    // Alternated, so that neither always runs on a heap the other just filled.
    let start = performance.now();
    const model = new TableModel(name);
    for (let at = 0; at < text.length; at += PIECE) model.append(text.slice(at, at + PIECE));
    model.finish();
    rows = model.records;
    oursMs.push(performance.now() - start);
    start = performance.now();
    Papa.parse(text, { delimiter: detectDelimiter(text, name), newline: '\n' });
    papaparseMs.push(performance.now() - start);
  }
  return { papaparseMs, oursMs, rows, chars: text.length };
}

document.addEventListener(PARSE_BENCH_EVENT, (event) => {
  const detail = (
    event as CustomEvent<{ url: string; name: string; runs: number; result?: unknown }>
  ).detail;
  detail.result = bench(detail.url, detail.name, detail.runs);
});
