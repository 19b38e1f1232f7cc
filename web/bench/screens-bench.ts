// How soon the long screens besides the log are ready (every answer in, every row built, the
// main thread idle), by address and in-app, each round beside a blank page's load, on the
// benches' shared tenant, in headless Chromium against the stand-in. Figures only.
// Run: npm --prefix web run bench:screens [-- 1000 10k 100000]  (needs the service built and the
// test front end: npm --prefix web run build:test-frontend; LEDGROVE_SERVICE_BIN as for the browser tests)
// LEDGROVE_BENCH_SCREENS="storage,review queue" times only the screens named.
import { performance } from 'node:perf_hooks';
import { startServiceStack } from '../tests/browser/serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from '../tests/browser/signIn';
import { BENCH_PASSWORD, benchSizes, seedBenchTenant } from './benchTenant';
import { instrument, report, timeRounds, type Screen } from './screenTiming';

const LONG = 900_000;
const ROUNDS = 3;

const STAFF: Screen[] = [
  {
    name: 'triage',
    path: '/triage',
    shown: (page) => page.locator('section[aria-labelledby="triage-queue-title"] tbody tr').first().waitFor({ timeout: LONG }),
  },
  { name: 'release queue', path: '/release', shown: (page) => page.locator('.rl-queue tbody tr').first().waitFor({ timeout: LONG }) },
  { name: 'appeals', path: '/appeals', shown: (page) => page.locator('#ap-open').waitFor({ timeout: LONG }) },
  {
    name: 'review queue',
    path: '/review',
    shown: (page) =>
      page
        .locator('.rv-page')
        .getByRole('status')
        .filter({ hasText: /\d+ waiting/ })
        .first()
        .waitFor({ timeout: LONG }),
  },
];
const ADMIN: Screen[] = [{ name: 'storage', path: '/storage', shown: (page) => page.getByText('Up to date').waitFor({ timeout: LONG }) }];

const only = process.env['LEDGROVE_BENCH_SCREENS']
  ?.split(',')
  .map((s) => s.trim())
  .filter((s) => s !== '');
const chosen = (screens: Screen[]) => screens.filter((s) => !only || only.includes(s.name));

async function measure(count: number): Promise<void> {
  const name = `screens-bench-${count}`;
  const seeded = performance.now();
  // one sweep at start; none while the screens are timed
  const stack = await startServiceStack({ name, seed: (run, dataDir) => seedBenchTenant(run, dataDir, count), serveArgs: ['--sweep-seconds', '86400'] });
  try {
    const seedSeconds = (performance.now() - seeded) / 1000;
    const page = await stack.browser.context.newPage();
    await instrument(page, name);
    const lines: string[] = [];
    for (const [user, screens] of [
      ['rao@demo.example', chosen(STAFF)],
      ['tenant-admin@demo.example', chosen(ADMIN)],
    ] as const) {
      if (screens.length === 0) continue;
      await signInThroughAuthenticator(page, `${stack.url}/settings/notifications`, user, BENCH_PASSWORD);
      const guide = page.getByRole('button', { name: 'Got it' });
      if (await guide.isVisible()) await guide.click();
      lines.push(`  as ${user}:`, ...report(await timeRounds(page, stack.url, screens, ROUNDS), screens));
      await signOutThroughUserMenu(page);
    }
    console.log(`${count.toLocaleString('en-US')} requests (seeded in ${seedSeconds.toFixed(1)} s), ${ROUNDS} rounds:\n${lines.join('\n')}`);
  } finally {
    await stack.close();
  }
}

for (const count of benchSizes(process.argv.slice(2))) await measure(count);
