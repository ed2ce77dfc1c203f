import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const MARKDOWN = 'src/markdown';
// Tests may assemble what the folders they sit in may not import.
const TESTS = ['**/*.test.{ts,tsx}'];

/** A rule that lets `files` import only what matches one of `allowed` (regexes, from the start). */
function importsOnly(files, allowed, message, ignores = []) {
  const regex = allowed.length ? `^(?!(${allowed.join('|')}))` : '^';
  return {
    files,
    ignores: [...TESTS, ...ignores],
    rules: { 'no-restricted-imports': ['error', { patterns: [{ regex, message }] }] },
  };
}

/** A rule that forbids `files` the imports that match `regex`. */
function forbidImports(files, regex, message) {
  return {
    files,
    rules: { 'no-restricted-imports': ['error', { patterns: [{ regex, message }] }] },
  };
}

export default defineConfig(
  // e2e/ belongs to the end-to-end suite of the real app, which has its own style.
  { ignores: ['dist/', 'node_modules/', 'e2e/', 'public/vendor/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['*.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['src/**/*.tsx', 'src/**/use*.ts'],
    ...reactHooks.configs.flat.recommended,
  },

  // Module boundaries. The host is reached through src/bridge/ alone, so that
  // the desktop and the browser settings differ in one place only.
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/bridge/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: 'Identifier[name="__scrivlet"]',
          message: 'Only src/bridge/ talks to the host; use its helpers.',
        },
        {
          selector: 'Literal[value="__scrivlet"]',
          message: 'Only src/bridge/ talks to the host; use its helpers.',
        },
      ],
    },
  },
  // The arrows run one way: app (src/App.tsx) → pages (docs, projects, graph)
  // → features (markdown) → shell → bridge. A folder below imports only what
  // its rule lets through.
  importsOnly(
    ['src/bridge/**/*.{ts,tsx}'],
    ['\\./', '[^.]'],
    'src/bridge/ is at the bottom: it imports nothing else of the app.',
  ),
  importsOnly(
    ['src/bridge/urls.ts'],
    [],
    'bridge/urls.ts imports nothing: the Markdown parse worker loads it.',
  ),

  forbidImports(
    ['src/shell/**/*.{ts,tsx}'],
    '^\\.\\./(docs|projects|graph|markdown|App)(/|$)',
    'src/shell/ is the frame under the pages and features: it imports none of them (the route table is src/App.tsx).',
  ),
  forbidImports(
    ['src/{docs,projects,graph}/**/*.{ts,tsx}'],
    '^\\.\\./App$',
    'The route table imports the pages, not the other way round.',
  ),

  // Markdown rendering, by stage (see src/markdown/index.ts). With every
  // stage's imports listed, the parse worker's whole module graph is parse/
  // (and bridge/urls.ts). Tests may put stages together, but never reach a
  // page or the shell.
  forbidImports(
    [`${MARKDOWN}/**/*.test.{ts,tsx}`],
    '^(\\.\\./)+(docs|projects|graph|shell|App)(/|$)',
    'src/markdown/ is a feature: it imports no page and nothing of the shell.',
  ),
  importsOnly(
    [`${MARKDOWN}/*.ts`],
    ['\\./(parse|page|blocks|live|view|worker)/'],
    'src/markdown/index.ts gathers what the stages export, and imports nothing else.',
  ),
  importsOnly(
    [`${MARKDOWN}/parse/**/*.ts`],
    [
      '\\./',
      '\\.\\./\\.\\./bridge/urls$',
      '\\.\\./\\.\\./diagrams/blocks$',
      'markdown-it(-[a-z-]+)?$',
    ],
    "parse/ is pure and the parse worker loads it: it imports parse/, bridge/urls, the diagram blocks' markup and markdown-it only.",
  ),
  importsOnly(
    ['src/search/**/*.{ts,tsx}'],
    ['\\./', 'react(-dom)?$', 'lucide-react$'],
    'src/search/ is a feature: it imports its own modules, React and icons; texts come in as arguments.',
  ),
  importsOnly(
    ['src/search/search.ts', 'src/search/searchIndex.ts'],
    ['\\./search$'],
    'The search rules are pure: they import nothing but each other.',
  ),
  importsOnly(
    ['src/diagrams/blocks.ts'],
    ['\\.\\./markdown/parse/markup$'],
    'diagrams/blocks.ts is written by the Markdown renderer in the parse worker: it imports the markup helpers only.',
  ),
  importsOnly(
    ['src/diagrams/**/*.ts'],
    [
      '\\./',
      '\\.\\./markdown/parse/markup$',
      '\\.\\./markdown/blocks/lightboxContext$',
      'mermaid$',
    ],
    "diagrams/ imports its own modules, the markup helpers, the lightbox's types and Mermaid only.",
    ['src/diagrams/blocks.ts', 'src/diagrams/flow/{parse,layout,player}.ts'],
  ),
  importsOnly(
    ['src/diagrams/flow/{parse,layout,player}.ts'],
    ['\\./(parse|layout|player)$'],
    "The flow's notation, layout and player are pure (the export's SVG writer shares them): they import one another only.",
  ),
  importsOnly(
    ['src/diagrams/**/*.tsx'],
    [
      '\\./',
      '\\.\\./(blocks|layout|parse|player)$',
      '\\.\\./\\.\\./markdown/blocks/lightboxContext$',
      'react(-dom/client)?$',
      '@xyflow/react(/dist/style\\.css)?$',
    ],
    'The flow canvas imports the diagram blocks, the lightbox, React and the canvas library only.',
  ),
  importsOnly(
    ['src/export/**/*.ts'],
    [
      '\\./',
      '\\.\\./bridge$',
      '\\.\\./markdown(/static)?$',
      '\\.\\./diagrams/(blocks|drawio|palettes|flow/layout)$',
      'mermaid$',
    ],
    'src/export/ is a feature: it imports the bridge, the Markdown index and static rendering, the diagram modules it draws with and Mermaid.',
  ),
  importsOnly(
    ['src/export/pageScript.ts'],
    [],
    "The exported file's script is written into the file as its source text: it imports nothing.",
  ),
  {
    files: [`${MARKDOWN}/worker/parse.worker.ts`],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '^(?!(\\.\\./parse/|\\./protocol$))',
              message: 'The parse worker loads parse/ and nothing else.',
            },
            {
              regex: '^\\./protocol$',
              allowTypeImports: true,
              message: 'The parse worker takes only the types of its messages.',
            },
          ],
        },
      ],
    },
  },
  importsOnly(
    [`${MARKDOWN}/worker/**/*.ts`],
    ['\\./protocol$', '\\.\\./parse/'],
    'worker/ imports parse/ and the message types only.',
    [`${MARKDOWN}/worker/parse.worker.ts`],
  ),
  importsOnly(
    [`${MARKDOWN}/page/**/*.ts`],
    ['\\./', '\\.\\./parse/', 'dompurify$'],
    'page/ works on the DOM without React: it imports parse/ and DOMPurify only.',
  ),
  importsOnly(
    [`${MARKDOWN}/blocks/**/*.{ts,tsx}`],
    ['\\./', '\\.\\./parse/', 'react(-dom)?$', 'highlight\\.js/', 'lucide-react(/|$)'],
    'blocks/ imports parse/, React, highlight.js and icons only.',
  ),
  importsOnly(
    [`${MARKDOWN}/live/**/*.ts`],
    ['\\./', '\\.\\./(parse|page|blocks)/', '\\.\\./worker/parseClient$', '\\.\\./\\.\\./bridge$'],
    'live/ imports parse/, page/, blocks/, the parse client and the bridge; no React.',
  ),
  importsOnly(
    [`${MARKDOWN}/view/**/*.{ts,tsx}`],
    [
      '\\./',
      '\\.\\./(parse|page|blocks|live)/',
      '\\.\\./worker/parseClient$',
      '\\.\\./\\.\\./bridge$',
      '\\.\\./\\.\\./diagrams/(live|blocks|diagrams\\.css)$',
      'react(-dom)?(/client)?$',
      'react-router$',
      'markdown-it$',
    ],
    'view/ is on top of the stages: it imports them, the bridge and React, and no page.',
  ),
);
