// The code viewer's work off the page's thread: highlighting whole files and
// reading, sorting and filtering large tables.

import hljs from 'highlight.js/lib/common';
import { highlightCodeLines } from './highlightLines';
import type { CodeRequest, CodeResponse, TableProgress } from './protocol';
import { streamTable, type StreamedTable } from './streamTable';
import { TableSession } from './tableSession';

interface OpenTable {
  session: TableSession;
  done: Promise<void>;
  cancel(): void;
}

const tables = new Map<number, OpenTable>();

function table(id: number): OpenTable {
  const t = tables.get(id);
  if (!t) throw new Error('Table is closed');
  return t;
}

async function handle(req: CodeRequest): Promise<unknown> {
  switch (req.kind) {
    case 'highlight':
      return highlightCodeLines(req.content, req.fileName, hljs);
    case 'open': {
      if ('content' in req.input) {
        const session = TableSession.of(req.input.content, req.fileName);
        tables.set(req.table, { session, done: Promise.resolve(), cancel: () => {} });
        return null;
      }
      const id = req.table;
      const streamed: StreamedTable = streamTable(
        req.input.url,
        req.fileName,
        (value: TableProgress) => self.postMessage({ progress: id, value } satisfies CodeResponse),
      );
      tables.set(id, streamed);
      await streamed.ready;
      return null;
    }
    case 'shape':
      return table(req.table).session.shape(req.header);
    case 'query': {
      const t = table(req.table);
      // Sorting and filtering wait for the whole file.
      if (req.query.filter.trim() || req.query.sort) await t.done;
      return t.session.query(req.query);
    }
    case 'rows':
      return table(req.table).session.rows(req.from, req.to);
    case 'close':
      tables.get(req.table)?.cancel();
      tables.delete(req.table);
      return null;
  }
}

self.onmessage = async (event: MessageEvent<CodeRequest>) => {
  const req = event.data;
  let reply: CodeResponse;
  try {
    reply = { id: req.id, ok: true, value: await handle(req) };
  } catch (error) {
    reply = {
      id: req.id,
      ok: false,
      error: error instanceof Error ? error.message : String(error),
    };
  }
  self.postMessage(reply);
};
