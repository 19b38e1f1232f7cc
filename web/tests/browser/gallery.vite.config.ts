import react from '@vitejs/plugin-react';
import { join } from 'node:path';
import { defineConfig } from 'vite';
import { BROWSER_TARGET, CSS_TARGET } from '../../build-targets.ts';

const web = join(import.meta.dirname, '../..');

// Builds the kit gallery fixture the same way as the product, into test-results/.
export default defineConfig({
  root: join(web, 'tests/gallery'),
  base: './',
  plugins: [react()],
  logLevel: 'warn',
  build: {
    outDir: join(web, 'test-results/gallery-dist'),
    emptyOutDir: true,
    target: BROWSER_TARGET,
    cssTarget: CSS_TARGET,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
  },
});
