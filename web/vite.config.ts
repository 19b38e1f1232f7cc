import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { BROWSER_TARGET, CSS_TARGET } from './build-targets.ts';

// A warning fails the build, as a compiler warning does: the build is kept warning-free, so
// a new warning is read the day it appears.
function warningsFailTheBuild(): Plugin {
  let warnings = 0;
  return {
    name: 'warnings-fail-the-build',
    apply: 'build',
    configResolved(config) {
      const { warn, warnOnce } = config.logger;
      config.logger.warn = (message, options) => {
        warnings += 1;
        warn(message, options);
      };
      config.logger.warnOnce = (message, options) => {
        warnings += 1;
        warnOnce(message, options);
      };
    },
    closeBundle() {
      if (warnings > 0) throw new Error(`the build warned (${warnings}); a warning fails the build`);
    },
  };
}

export default defineConfig({
  root: import.meta.dirname,
  // Asset paths start at the origin's root, so a full load of a nested address (a portal
  // link from an e-mail, a reload on /requests/42) still finds its module and stylesheet.
  base: '/',
  plugins: [react(), warningsFailTheBuild()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: BROWSER_TARGET,
    cssTarget: CSS_TARGET,
    assetsInlineLimit: 0,
    // The desk reads its chunks from the files embedded in the window, not over a network, and
    // the largest (the court packet's PDF writer, the sign-in) load only when first used.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    exclude: ['node_modules/**', 'dist/**', 'tests/browser/**'],
    // workers as threads: each file still gets a fresh environment, at less cost than a process
    pool: 'threads',
    // At least two workers, also on a two-core machine: with a single worker vitest hands a
    // vm pool every file at once, and they then share one context, so one file's module mocks
    // answer for the next file's.
    maxWorkers: Math.max(2, availableParallelism() - 1),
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
