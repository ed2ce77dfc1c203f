import { describe, expect, it } from 'vitest';
import { flowNodeId, flowNodeText, parseFlow } from './parse';

describe('flowNodeId', () => {
  it.each([
    ['Start', 'Start'],
    ['  Load the file  ', 'Load-the-file'],
    ['a \t\n b', 'a-b'],
    ['Changed?', 'Changed'],
    ['snake_case-and-dash', 'snake_case-and-dash'],
    ['<script>alert(1)</script>', 'scriptalert1script'],
    ['Größe ändern', 'Gre-ndern'],
    ['???', 'node'],
    ['', 'node'],
    ['   ', 'node'],
  ])('%j → %j', (text, id) => {
    expect(flowNodeId(text)).toBe(id);
  });
});

describe('node texts', () => {
  it.each([
    ['Start[Begin here]', { id: 'Start', label: 'Begin here' }],
    ['Start[  Begin here  ]', { id: 'Start', label: 'Begin here' }],
    ['Read file[Read the file]', { id: 'Read-file', label: 'Read the file' }],
    ['[Only a label]', { id: 'node', label: 'Only a label' }],
    ['A[]', { id: 'A', label: '' }],
    // Not the whole text in the form: plain text, brackets and all.
    ['A[b]c', { id: 'Abc', label: 'A[b]c' }],
    ['A[b[c]', { id: 'A', label: 'b[c' }],
    ['A[b]]', { id: 'Ab', label: 'A[b]]' }],
    ['Plain words', { id: 'Plain-words', label: 'Plain words' }],
  ])('%j', (text, node) => {
    expect(flowNodeText(text)).toEqual(node);
  });
});

describe('parseFlow', () => {
  const edges = (definition: string) =>
    parseFlow(definition).edges.map(
      (e) => `${e.source}>${e.target}${e.label ? `|${e.label}` : ''}`,
    );
  const ids = (definition: string) => parseFlow(definition).nodes.map((n) => n.id);

  it.each([
    ['a chain', 'A --> B --> C', ['A', 'B', 'C'], ['A>B', 'B>C']],
    ['labels between pipes', 'A -->|yes| B -->|| C', ['A', 'B', 'C'], ['A>B|yes', 'B>C']],
    ['a chain that starts with an arrow', '--> A --> B', ['A', 'B'], ['A>B']],
    ['a gap in the middle loses both sides', 'A --> --> B --> C', ['A', 'B', 'C'], ['B>C']],
    ['a chain that ends with an arrow', 'A --> B -->', ['A', 'B'], ['A>B']],
    ['only arrows', '--> --> -->|x|', [], []],
    ['declarations and chains', 'C\nA --> B\nB', ['C', 'A', 'B'], ['A>B']],
    ['comments and blank lines', '# A --> B\n\n   \n  # C\nD', ['D'], []],
    ['a label never closed is text', 'A -->|yes B', ['A', 'yes-B'], ['A>yes-B']],
    ['a pipe inside a label ends it', 'A -->|a|b| B', ['A', 'b-B'], ['A>b-B|a']],
    ['a longer dash run keeps the last arrow', 'A ---> B', ['A--', 'B'], ['A-->B']],
    ['crlf line ends', 'A --> B\r\nB --> C\r\n', ['A', 'B', 'C'], ['A>B', 'B>C']],
    ['a self-loop', 'A --> A', ['A'], ['A>A']],
  ])('%s', (_, definition, nodes, recorded) => {
    expect(ids(definition)).toEqual(nodes);
    expect(edges(definition)).toEqual(recorded);
  });

  it('keeps the first label of an id, and every edge as recorded', () => {
    const flow = parseFlow('Start[Begin here] --> Start\nStart[Later] --> B\nstart --> B\nA --> B');
    expect(flow.nodes).toEqual([
      { id: 'Start', label: 'Begin here' },
      { id: 'B', label: 'B' },
      { id: 'start', label: 'start' },
      { id: 'A', label: 'A' },
    ]);
    expect(flow.edges.map((e) => `${e.source}>${e.target}`)).toEqual([
      'Start>Start',
      'Start>B',
      'start>B',
      'A>B',
    ]);
  });

  it('keeps markup in labels as text', () => {
    expect(parseFlow('X[<img src=x onerror=alert(1)>] --> <b>bold</b>').nodes).toEqual([
      { id: 'X', label: '<img src=x onerror=alert(1)>' },
      { id: 'bboldb', label: '<b>bold</b>' },
    ]);
  });
});
