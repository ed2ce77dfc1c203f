// One open table and its current view: what the worker keeps per file, and
// what the page keeps itself for a small file.

import type { RowSlice } from './protocol';
import { TableModel, type TableQuery, type TableShape } from './tableModel';

export class TableSession {
  readonly model: TableModel;
  private order: Int32Array | null = null;
  private count = 0;
  private first = 1;
  private header = true;

  constructor(model: TableModel) {
    this.model = model;
  }

  static of(content: string, fileName: string): TableSession {
    return new TableSession(TableModel.of(content, fileName));
  }

  shape(header: boolean): TableShape {
    return this.model.shape(header);
  }

  /** Sets the view; answers how many rows it shows. */
  query(query: TableQuery): number {
    this.header = query.header;
    this.first = query.header ? 1 : 0;
    const view = this.model.query(query);
    this.order = view.order;
    this.count = view.count;
    return this.count;
  }

  rows(from: number, to: number): RowSlice {
    // In file order the view follows the records read so far.
    const shown = this.order ? this.count : Math.max(0, this.model.records - this.first);
    const end = Math.min(to, shown);
    const cells: string[][] = [];
    const numbers: number[] = [];
    for (let i = Math.max(0, from); i < end; i++) {
      const r = this.order ? this.order[i] : this.first + i;
      cells.push(this.model.record(r));
      numbers.push(this.header ? r : r + 1);
    }
    return { from, cells, numbers };
  }
}
