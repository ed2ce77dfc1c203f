// Search items for the tests, made the way the index makes them from the
// file list: name and folder taken from the path.

import { searchItem, type SearchItem } from './search';

export function item(path: string, content = '', lastModified = ''): SearchItem {
  const name = path.split('/').pop()!;
  const dir = path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '.';
  return searchItem({ path, name, dir, size: content.length, lastModified }, content);
}
