// Generated Markdown documents for the rendering benchmark: headings, lists,
// tables, code, links and raw HTML in the proportions of real project docs.
// Deterministic, so that runs compare.

const WORDS = (
  "the build step reads each file from the project folder and writes the result to the output " +
  "directory while the watcher reports changes so the reader sees new content without reloading"
).split(" ");

/** A seeded pseudo-random sequence in [0, 1), the same for the same seed. */
export function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function section(i, next) {
  const words = (n) => Array.from({ length: n }, () => WORDS[Math.floor(next() * WORDS.length)]).join(" ");
  return `## Section ${i}: ${words(3)}

${words(12)} **${words(2)}** and *${words(2)}* with \`src/module_${i}.ts\`, see [the guide](../guide/part-${i}.md),
[the API](https://example.com/api/${i}) or www.example.org/${i}; ~~${words(2)}~~ ${words(20)}.

### Steps ${i}

1. ${words(8)}
2. ${words(6)} [details](#section-${i})
   - ${words(5)}
   - [ ] ${words(4)}
3. ${words(9)}

| Name | Kind | Size | Notes |
|------|:----:|-----:|-------|
| item-${i}-a | file | ${i * 3} | ${words(4)} |
| item-${i}-b | folder | ${i * 5} | ${words(3)} |
| item-${i}-c | link | ${i * 7} | \`${words(1)}\` |

\`\`\`ts
export function handle${i}(input: string[], limit = ${i}): number {
  // ${words(6)}
  let total = 0;
  for (const item of input.slice(0, limit)) {
    if (item.startsWith("#")) continue;
    total += item.length * ${i % 7};
  }
  return total;
}
\`\`\`

<details><summary>Raw HTML ${i}</summary>
<p>Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to <span style="color:var(--accent)">save</span>; ${words(6)}.</p>
</details>

\`\`\`json
{"id": ${i}, "name": "${words(1)}", "tags": ["a", "b"], "enabled": ${i % 2 === 0}}
\`\`\`

> ${words(15)}

`;
}

/** A document of at least `bytes` bytes (UTF-8). */
export function generateDocument(bytes, seed = 1) {
  const next = random(seed);
  let text = "# Generated handbook\n\nIntroduction text for the benchmark document.\n\n";
  for (let i = 1; Buffer.byteLength(text) < bytes; i++) text += section(i, next);
  return text;
}
