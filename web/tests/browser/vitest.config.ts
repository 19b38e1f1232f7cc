import { defineConfig } from 'vitest/config';

// Browser tests drive a real Chromium over the built front end; run them serially.
export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: 'node',
    include: ['*.test.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
