import react from '@vitejs/plugin-react';
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vitest/config';

/**
 * The draw.io viewer is one prebuilt script that the page loads by its own
 * path when a document holds a draw.io diagram. It is copied from its npm
 * package into public/vendor/ (not kept in the repository), which the build
 * and the dev server both serve.
 */
function drawioViewer(): Plugin {
  const copy = () => {
    const require = createRequire(import.meta.url);
    const pkg = dirname(require.resolve('docusaurus-plugin-drawio/package.json'));
    const vendor = join(dirname(fileURLToPath(import.meta.url)), 'public', 'vendor');
    mkdirSync(vendor, { recursive: true });
    copyFileSync(join(pkg, 'viewer.min.js'), join(vendor, 'drawio-viewer.min.js'));
  };
  return { name: 'drawio-viewer', configResolved: copy };
}

// The host serves the build at scrivlet://localhost/ and answers every unknown
// path with index.html, so asset URLs must be absolute ("/assets/…"): relative
// ones would break on a reload of a deep route such as /docs/guide/intro.md.
export default defineConfig({
  base: '/',
  plugins: [react(), drawioViewer()],
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    // WebKitGTK 2.40+ (Debian 12) is the only engine that loads this build.
    target: 'safari16',
    sourcemap: false,
  },
  test: {
    // ui/e2e holds the end-to-end suite of the real app; it has its own runner.
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
