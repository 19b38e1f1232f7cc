// How soon the request log shows its first rows and becomes usable (every row read, the
// download ready), and how soon Today and the compliance page show their figures, in
// headless Chromium against the stand-in, for tenants of 10,000 and 100,000 requests seeded
// straight into its store. Figures only.
// Run: npm --prefix web run bench:log [-- 10000 100000]  (needs the service built and the
// test front end: npm --prefix web run build:test-frontend; LEDGROVE_SERVICE_BIN as for the browser tests)
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { insertRows, startServiceStack } from '../tests/browser/serviceStack';
import { signInThroughAuthenticator } from '../tests/browser/signIn';

const PASSWORD = 'bench demo password';
const STATUSES = ['intake', 'routed', 'assembling', 'closed', 'closed', 'closed'];
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);

function seedRows(count: number): string {
  const rows: string[] = [];
  const start = Date.UTC(2020, 0, 2, 14);
  for (let i = 1; i <= count; i++) {
    const arrival = new Date(start + i * 1_500_000);
    const due = new Date(arrival.getTime() + 20 * 86_400_000).toISOString().slice(0, 10);
    rows.push(
      JSON.stringify({
        displayId: `REQ-${arrival.getUTCFullYear()}-${String(i).padStart(6, '0')}`,
        status: STATUSES[i % STATUSES.length],
        channel: 'email',
        requesterName: `Requester ${i % 5_000}`,
        requesterType: 'individual',
        sourceText: 'All records about the matter, 2019 to date.',
        arrivalAt: arrival.toISOString(),
        deemedReceiptDate: arrival.toISOString().slice(0, 10),
        initialResponseDue: due,
        clockEventsJson: '[]',
      }),
    );
  }
  return rows.join('\n');
}

async function measure(count: number): Promise<void> {
  const seeded = performance.now();
  const stack = await startServiceStack({
    name: `log-bench-${count}`,
    seed: (run, dataDir) => {
      run(['seed-demo', '--data', dataDir, '--no-sample-requests'], { LEDGROVE_DEMO_PASSWORD: PASSWORD });
      insertRows(run, dataDir, 'Request', seedRows(count));
    },
  });
  try {
    const seedSeconds = (performance.now() - seeded) / 1000;
    const page = await stack.browser.context.newPage();
    await signInThroughAuthenticator(page, `${stack.url}/dashboard`, 'rao@demo.example', PASSWORD);
    const guide = page.getByRole('button', { name: 'Got it' });
    if (await guide.isVisible()) await guide.click();
    // from a page that reads no requests, once it is quiet, through the menu where it has the
    // screen (as a person would), else by address
    const quietStart = async (path: string) => {
      await page.goto(`${stack.url}/settings/notifications`);
      await page.locator('.shell-root .topbar').waitFor();
      await page.waitForLoadState('networkidle');
      const t0 = performance.now();
      const link = page.locator(`a[href="${path}"]`).first();
      if ((await link.count()) > 0) await link.click();
      else await page.goto(`${stack.url}${path}`);
      return t0;
    };
    const screens: { today: number; compliance: number }[] = [];
    for (let round = 0; round < 3; round++) {
      let t0 = await quietStart('/dashboard');
      await page.locator('section[aria-labelledby="td-items"] > :nth-child(2)').waitFor({ timeout: 600_000 });
      const today = performance.now() - t0;
      t0 = await quietStart('/compliance');
      await page.waitForFunction(() => [...document.querySelectorAll('.rp-gloss')].some((e) => e.textContent?.startsWith('As of')), undefined, {
        timeout: 600_000,
        polling: 50,
      });
      screens.push({ today, compliance: performance.now() - t0 });
    }
    const rounds: { first: number; usable: number; heap: number }[] = [];
    for (let round = 0; round < 3; round++) {
      const t0 = await quietStart('/log');
      await page.locator('.rl-table tbody tr[data-index]').first().waitFor({ timeout: 600_000 });
      const first = performance.now() - t0;
      await page.waitForFunction((n) => document.querySelector('.rl-count')?.textContent === `Showing ${n} of ${n} requests`, count, {
        timeout: 600_000,
        polling: 50,
      });
      const usable = performance.now() - t0;
      const heap = await page.evaluate(() => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0);
      rounds.push({ first, usable, heap });
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
    console.log(
      `${count.toLocaleString('en-US')} requests (seeded in ${seedSeconds.toFixed(1)} s): ` +
        `first rows ${(median(rounds.map((r) => r.first)) / 1000).toFixed(2)} s, ` +
        `usable ${(median(rounds.map((r) => r.usable)) / 1000).toFixed(2)} s, ` +
        `JS heap ${(median(rounds.map((r) => r.heap)) / 2 ** 20).toFixed(0)} MiB; ` +
        `Today ${(median(screens.map((r) => r.today)) / 1000).toFixed(2)} s, ` +
        `compliance ${(median(screens.map((r) => r.compliance)) / 1000).toFixed(2)} s  (medians of ${rounds.length})`,
    );
  } finally {
    await stack.close();
  }
}

for (const count of sizes.length > 0 ? sizes : [10_000, 100_000]) await measure(count);
