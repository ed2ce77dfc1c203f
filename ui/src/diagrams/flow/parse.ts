// The arrow notation of flow blocks, read into nodes and edges. Pure, with no
// DOM and no React: the canvas and the export's SVG writer both start here.

/** A node as the definition declares it: its id and the first label seen for it. */
export interface FlowNodeDefinition {
  id: string;
  label: string;
}

/** An edge as a chain records it; duplicates are kept here, in recording order. */
export interface FlowEdgeDefinition {
  source: string;
  target: string;
  label: string;
}

export interface FlowDefinition {
  /** In order of registration, each id once. */
  nodes: FlowNodeDefinition[];
  edges: FlowEdgeDefinition[];
}

/** The id a node text stands for: texts with the same id are one node. */
export function flowNodeId(text: string): string {
  const id = text
    .trim()
    .replace(/\s+/g, '-')
    .replace(/[^A-Za-z0-9_-]/g, '');
  return id || 'node';
}

// id-part "[" label "]", as the whole text. Each part stops at the first
// bracket it may not hold, so the match is one pass over the text.
const LABELLED = /^([^[]*)\[([^\]]*)\]$/;

/** A node text read as `id[label]`, or as plain text that is both. */
export function flowNodeText(text: string): FlowNodeDefinition {
  const labelled = LABELLED.exec(text);
  if (labelled) return { id: flowNodeId(labelled[1]), label: labelled[2].trim() };
  return { id: flowNodeId(text), label: text };
}

// An arrow, with its label between pipes when it has one. The label stops at
// the next pipe, so a pipe that is never closed costs one scan to the next.
const ARROW = /-->(?:\|([^|]*)\|)?/g;

/** The nodes and edges of a definition, in the order it names them. */
export function parseFlow(definition: string): FlowDefinition {
  const nodes: FlowNodeDefinition[] = [];
  const seen = new Set<string>();
  const edges: FlowEdgeDefinition[] = [];
  const register = (text: string): string => {
    const node = flowNodeText(text);
    if (!seen.has(node.id)) {
      seen.add(node.id);
      nodes.push(node);
    }
    return node.id;
  };
  for (const raw of definition.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    if (!line.includes('-->')) {
      register(line);
      continue;
    }
    const texts: string[] = [];
    const labels: string[] = [];
    let from = 0;
    for (const arrow of line.matchAll(ARROW)) {
      texts.push(line.slice(from, arrow.index).trim());
      labels.push(arrow[1] ?? '');
      from = arrow.index + arrow[0].length;
    }
    texts.push(line.slice(from).trim());
    // An empty text is a gap in the chain: the arrows on both of its sides
    // have nothing to join.
    const ids = texts.map((text) => (text ? register(text) : null));
    for (let i = 0; i < labels.length; i++) {
      const source = ids[i];
      const target = ids[i + 1];
      if (source !== null && target !== null) edges.push({ source, target, label: labels[i] });
    }
  }
  return { nodes, edges };
}
