import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests drive a real Chromium over the built front end. Each file starts its own
// service and data folder and takes a context of its own in the run's one Chromium (started
// by the global setup), so files run side by side: a worker for every two
// cores (at least two, since much of a browser test is waiting on the page; the sanitizer
// build runs beside them).
export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: 'node',
    include: ['*.test.ts'],
    globalSetup: ['global-setup.ts'],
    fileParallelism: true,
    maxWorkers: Math.max(2, Math.ceil(availableParallelism() / 2)),
    // Hang guards, not speed checks: a test waits on the state it asserts, and on a busy
    // two-core machine the longest take several minutes. Only a hang reaches these.
    testTimeout: 600_000,
    hookTimeout: 300_000,
    // a poll waits for the state it checks; on a loaded machine that can take many seconds
    expect: { poll: { timeout: 120_000 } },
  },
});
