import { defineConfig } from 'vitest/config';

// Integration tests against a started ledgrove-service, through the real data client.
export default defineConfig({
  root: new URL('../..', import.meta.url).pathname,
  test: {
    environment: 'node',
    include: ['tests/service/**/*.itest.ts'],
    globalSetup: ['tests/service/global-setup.ts'],
    // workers are started after the setup has made the CA they must trust
    pool: 'forks',
    // hang guards: a busy machine runs the service slowly; a hang still fails
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
