// The code viewer's work off the page's thread: highlighting whole files and
// parsing, sorting and filtering large tables.

import hljs from 'highlight.js/lib/common';
import { highlightCodeLines } from './highlightLines';
import type { CodeRequest, CodeResponse } from './protocol';
import { TableSession } from './tableSession';

const tables = new Map<number, TableSession>();

function table(id: number): TableSession {
  const t = tables.get(id);
  if (!t) throw new Error('Table is closed');
  return t;
}

function handle(req: CodeRequest): unknown {
  switch (req.kind) {
    case 'highlight':
      return highlightCodeLines(req.content, req.fileName, hljs);
    case 'open':
      tables.set(req.table, new TableSession(req.content, req.fileName));
      return null;
    case 'shape':
      return table(req.table).shape(req.header);
    case 'query':
      return table(req.table).query(req.query);
    case 'rows':
      return table(req.table).rows(req.from, req.to);
    case 'close':
      tables.delete(req.table);
      return null;
  }
}

self.onmessage = (event: MessageEvent<CodeRequest>) => {
  const req = event.data;
  let reply: CodeResponse;
  try {
    reply = { id: req.id, ok: true, value: handle(req) };
  } catch (error) {
    reply = { id: req.id, ok: false, error: String(error) };
  }
  self.postMessage(reply);
};
