// How soon the request log shows its first rows and is ready (every request read and built,
// the download ready), and how soon Today and the compliance page are ready, by address and
// in-app, each round beside a blank page's load, on the benches' shared tenant, in headless
// Chromium against the stand-in. Figures only.
// Run: npm --prefix web run bench:log [-- 1000 10k 100000]  (needs the service built and the
// test front end: npm --prefix web run build:test-frontend; LEDGROVE_SERVICE_BIN as for the browser tests)
import { performance } from 'node:perf_hooks';
import { startServiceStack } from '../tests/browser/serviceStack';
import { signInThroughAuthenticator } from '../tests/browser/signIn';
import { BENCH_PASSWORD, benchSizes, seedBenchTenant } from './benchTenant';
import { instrument, report, timeRounds, type Screen } from './screenTiming';

const LONG = 900_000;
const ROUNDS = 3;

function screens(count: number): Screen[] {
  return [
    {
      name: 'request log',
      path: '/log',
      firstSign: 'first rows',
      shown: (page) => page.locator('.rl-table tbody tr[data-index]').first().waitFor({ timeout: LONG }),
      complete: (page) =>
        page.waitForFunction((n) => document.querySelector('.rl-count')?.textContent === `Showing ${n} of ${n} requests`, count, {
          timeout: LONG,
          polling: 50,
        }),
    },
    { name: 'Today', path: '/dashboard', shown: (page) => page.locator('section[aria-labelledby="td-items"] > :nth-child(2)').waitFor({ timeout: LONG }) },
    {
      name: 'compliance',
      path: '/compliance',
      shown: (page) =>
        page.waitForFunction(() => [...document.querySelectorAll('.rp-gloss')].some((e) => e.textContent?.startsWith('As of')), undefined, {
          timeout: LONG,
          polling: 50,
        }),
    },
  ];
}

async function measure(count: number): Promise<void> {
  const name = `log-bench-${count}`;
  const seeded = performance.now();
  // one sweep at start; none while the screens are timed
  const stack = await startServiceStack({ name, seed: (run, dataDir) => seedBenchTenant(run, dataDir, count), serveArgs: ['--sweep-seconds', '86400'] });
  try {
    const seedSeconds = (performance.now() - seeded) / 1000;
    const page = await stack.browser.context.newPage();
    await instrument(page, name);
    await signInThroughAuthenticator(page, `${stack.url}/settings/notifications`, 'rao@demo.example', BENCH_PASSWORD);
    const guide = page.getByRole('button', { name: 'Got it' });
    if (await guide.isVisible()) await guide.click();
    const timed = screens(count);
    const rounds = await timeRounds(page, stack.url, timed, ROUNDS);
    console.log(`${count.toLocaleString('en-US')} requests (seeded in ${seedSeconds.toFixed(1)} s), ${ROUNDS} rounds:\n${report(rounds, timed).join('\n')}`);
  } finally {
    await stack.close();
  }
}

for (const count of benchSizes(process.argv.slice(2))) await measure(count);
