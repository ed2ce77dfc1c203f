// One open table and its current view: what the worker keeps per file, and
// what the page keeps itself for a small file.

import type { RowSlice } from './protocol';
import { TableModel, type TableQuery, type TableShape } from './tableModel';

export class TableSession {
  private readonly model: TableModel;
  private order: Int32Array = new Int32Array(0);
  private header = true;

  constructor(content: string, fileName: string) {
    this.model = new TableModel(content, fileName);
  }

  shape(header: boolean): TableShape {
    return this.model.shape(header);
  }

  /** Sets the view; answers how many rows it shows. */
  query(query: TableQuery): number {
    this.header = query.header;
    this.order = this.model.query(query).order;
    return this.order.length;
  }

  rows(from: number, to: number): RowSlice {
    const end = Math.min(to, this.order.length);
    const cells: string[][] = [];
    const numbers: number[] = [];
    for (let i = Math.max(0, from); i < end; i++) {
      const r = this.order[i];
      cells.push(this.model.records[r]);
      numbers.push(this.header ? r : r + 1);
    }
    return { from, cells, numbers };
  }
}
