import { describe, expect, it } from 'vitest';
import { mermaidRenderId } from './renderIds';

describe('Mermaid render ids', () => {
  it.each([
    ['d1', 'mermaid-d1'],
    [':r1a:', 'mermaid--r1a-'],
    ['a b.c#d', 'mermaid-a-b-c-d'],
    ['ok_-Z9', 'mermaid-ok_-Z9'],
    ['é"<', 'mermaid----'],
  ])('%j → %j', (instance, id) => {
    expect(mermaidRenderId(instance)).toBe(id);
  });
});
