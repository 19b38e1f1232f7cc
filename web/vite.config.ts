import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { BROWSER_TARGET, CSS_TARGET } from './build-targets.ts';

export default defineConfig({
  root: import.meta.dirname,
  // Asset paths start at the origin's root, so a full load of a nested address (a portal
  // link from an e-mail, a reload on /requests/42) still finds its module and stylesheet.
  base: '/',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: BROWSER_TARGET,
    cssTarget: CSS_TARGET,
    assetsInlineLimit: 0,
  },
  test: {
    exclude: ['node_modules/**', 'dist/**', 'tests/browser/**'],
    // workers as threads: each file still gets a fresh environment, at less cost than a process
    pool: 'threads',
    // hang guards: a busy two-core machine runs the long tables slowly; a hang still fails
    testTimeout: 120_000,
    hookTimeout: 120_000,
    restoreMocks: true,
    clearMocks: true,
    // A component test renders into a document; a module's test runs on plain Node, which
    // starts in a fraction of a document's time (a module test that needs one says so with
    // `// @vitest-environment jsdom`).
    projects: [
      {
        extends: true,
        // A component file runs in a fresh context (its own globals, document and modules)
        // inside a worker kept for the next file: starting a worker and a document for every
        // file cost most of these tests' CPU.
        test: {
          name: 'components',
          environment: 'jsdom',
          pool: 'vmThreads',
          include: ['**/*.test.tsx'],
          setupFiles: ['./tests/setup.ts'],
        },
      },
      { extends: true, test: { name: 'modules', environment: 'node', include: ['**/*.test.ts'] } },
    ],
  },
});
