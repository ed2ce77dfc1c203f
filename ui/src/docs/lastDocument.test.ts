import { beforeEach, describe, expect, it } from 'vitest';
import { lastDocument, rememberLastDocument } from './lastDocument';

class MemoryStorage implements Storage {
  items = new Map<string, string>();
  failWrites = false;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.items.set(key, value);
  }
}

describe('last document per project', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
  });

  it('remembers one document per project, the latest', () => {
    rememberLastDocument('p1', 'docs/a.md', storage);
    rememberLastDocument('p2', 'README.md', storage);
    rememberLastDocument('p1', 'docs/b.md', storage);
    expect(lastDocument('p1', storage)).toBe('docs/b.md');
    expect(lastDocument('p2', storage)).toBe('README.md');
    expect(lastDocument('p3', storage)).toBe('');
  });

  it.each([
    ['not JSON', '{oops'],
    ['an array', '["a.md"]'],
    ['null', 'null'],
    ['a value that is no text', '{"p1": 5}'],
  ])('reads a stored value that is %s as nothing remembered', (_, stored) => {
    storage.setItem('scrivlet.lastDocuments', stored);
    expect(lastDocument('p1', storage)).toBe('');
    rememberLastDocument('p2', 'x.md', storage);
    expect(lastDocument('p2', storage)).toBe('x.md');
  });

  it('ignores an empty project or path', () => {
    rememberLastDocument('', 'a.md', storage);
    rememberLastDocument('p1', '', storage);
    expect(storage.length).toBe(0);
    expect(lastDocument('', storage)).toBe('');
  });

  it('forgets the projects used longest ago beyond fifty', () => {
    for (let i = 0; i < 60; i++) rememberLastDocument(`p${i}`, `d${i}.md`, storage);
    rememberLastDocument('p3', 'again.md', storage);
    expect(lastDocument('p0', storage)).toBe('');
    expect(lastDocument('p10', storage)).toBe('');
    expect(lastDocument('p11', storage)).toBe('d11.md');
    expect(lastDocument('p3', storage)).toBe('again.md');
    expect(Object.keys(JSON.parse(storage.getItem('scrivlet.lastDocuments')!)).length).toBe(50);
  });

  it('survives a storage that refuses writes', () => {
    storage.failWrites = true;
    expect(() => rememberLastDocument('p1', 'a.md', storage)).not.toThrow();
    expect(lastDocument('p1', storage)).toBe('');
  });
});
