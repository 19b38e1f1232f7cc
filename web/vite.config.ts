import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { BROWSER_TARGET, CSS_TARGET } from './build-targets.ts';

export default defineConfig({
  root: import.meta.dirname,
  // the shell serves the page from its own origin; asset paths stay relative to it
  base: './',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: BROWSER_TARGET,
    cssTarget: CSS_TARGET,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'tests/browser/**'],
    setupFiles: ['./tests/setup.ts'],
    restoreMocks: true,
    clearMocks: true,
  },
});
