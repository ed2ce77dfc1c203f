// Writes the application icon, the logo's "tile" variant, as a standalone
// SVG: drawn by the page's own logo component, so the icon and the logo in
// the window never drift apart.
//
//   node packaging/app-icon.mjs OUT.svg   (run from the repository root)
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ui = path.join(root, 'ui');
const require = createRequire(path.join(ui, 'package.json'));
const ts = require('typescript');
const { createElement } = require('react');
const { renderToStaticMarkup } = require('react-dom/server');

const source = readFileSync(path.join(ui, 'src/shell/AppLogo.tsx'), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: {
    module: ts.ModuleKind.CommonJS,
    target: ts.ScriptTarget.ES2020,
    jsx: ts.JsxEmit.ReactJSX,
  },
});
const dir = mkdtempSync(path.join(tmpdir(), 'scrivlet-icon-'));
try {
  const file = path.join(dir, 'AppLogo.cjs');
  // The transpiled module requires react/jsx-runtime, found from ui/.
  writeFileSync(file, outputText.replaceAll('require("react/jsx-runtime")', `require(${JSON.stringify(require.resolve('react/jsx-runtime'))})`));
  const { AppLogo } = await import(pathToFileURL(file).href);
  const markup = renderToStaticMarkup(createElement(AppLogo, { variant: 'tile', size: 128 }))
    // Page-only attributes; a file of its own names its namespace.
    .replace(/ (aria-hidden|focusable|data-variant)="[^"]*"/g, '')
    .replace('<svg', '<svg xmlns="http://www.w3.org/2000/svg"');
  if (!markup.startsWith('<svg') || !markup.includes('<rect')) throw new Error(`unexpected logo markup: ${markup}`);
  writeFileSync(process.argv[2], `${markup}\n`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
