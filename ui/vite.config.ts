import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The host serves the build at scrivlet://localhost/ and answers every unknown
// path with index.html, so asset URLs must be absolute ("/assets/…"): relative
// ones would break on a reload of a deep route such as /docs/guide/intro.md.
export default defineConfig({
  base: '/',
  plugins: [react()],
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
