// How soon the long screens besides the log are usable, how many table rows they keep in the
// page and the JS heap they hold, in headless Chromium against the stand-in, for tenants of
// 10,000 and 100,000 requests (each with a work order and two files, one in a hundred
// appealed) seeded straight into its store. Figures only.
// Run: npm --prefix web run bench:screens [-- 10000 100000]  (needs the service built and the
// test front end: npm --prefix web run build:test-frontend; LEDGROVE_SERVICE_BIN as for the browser tests)
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import type { Page } from 'playwright-core';
import { insertRows, startServiceStack } from '../tests/browser/serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from '../tests/browser/signIn';

const PASSWORD = 'bench demo password';
// a sixth each waiting for triage or routed, a sixth being assembled, half closed
const STATUSES = ['intake', 'routed', 'assembling', 'closed', 'closed', 'closed'];
const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);

interface Seed {
  requests: string[];
  workOrders: string[];
  files: string[];
  appeals: string[];
}

function seedRows(count: number, deptId: string): Seed {
  const seed: Seed = { requests: [], workOrders: [], files: [], appeals: [] };
  const start = Date.UTC(2020, 0, 2, 14);
  for (let i = 1; i <= count; i++) {
    const id = `bench-req-${i}`;
    const status = STATUSES[i % STATUSES.length] ?? 'intake';
    const arrival = new Date(start + i * 1_500_000);
    // due years ahead: the sweep at start has no reminders or late notices to write
    const due = new Date(arrival.getTime() + 3_000 * 86_400_000).toISOString().slice(0, 10);
    seed.requests.push(
      JSON.stringify({
        id,
        displayId: `REQ-${arrival.getUTCFullYear()}-${String(i).padStart(6, '0')}`,
        status,
        channel: 'email',
        requesterName: `Requester ${i % 5_000}`,
        requesterType: 'individual',
        sourceText: 'All records about the matter, 2019 to date, including every email, memo and report.',
        arrivalAt: arrival.toISOString(),
        deemedReceiptDate: arrival.toISOString().slice(0, 10),
        initialResponseDue: due,
        ...(status === 'closed' ? { closedAt: new Date(arrival.getTime() + 30 * 86_400_000).toISOString() } : {}),
        clockEventsJson: '[]',
      }),
    );
    const order = `bench-wo-${i}`;
    const orderStatus = status === 'intake' ? 'bounced' : status === 'routed' ? 'assigned' : 'returned';
    seed.workOrders.push(JSON.stringify({ id: order, requestId: id, deptId, sequence: 1, status: orderStatus, internalDue: due }));
    const decided = status === 'assembling' || status === 'closed';
    for (const [n, state] of [decided ? 'cleared' : 'internal_pending_review', decided ? 'withheld' : 'internal_pending_review'].entries()) {
      seed.files.push(
        JSON.stringify({ requestId: id, workOrderId: order, name: `record-${i}-${n}.pdf`, size: 40_000 + (i % 900) * 1_000, state }),
      );
    }
    if (status === 'closed' && i % 100 === 3) {
      seed.appeals.push(
        JSON.stringify({ requestId: id, receivedAt: arrival.toISOString().slice(0, 10), appellant: `Requester ${i % 5_000}`, basisText: 'Denied.', status: 'received', contested: 'denial' }),
      );
    }
  }
  return seed;
}

interface Screen {
  name: string;
  path: string;
  /** resolves once the screen shows what it read */
  ready: (page: Page) => Promise<unknown>;
}

const SCREENS: Screen[] = [
  {
    name: 'triage',
    path: '/triage',
    ready: (page) => page.locator('section[aria-labelledby="triage-queue-title"] tbody tr').first().waitFor({ timeout: 600_000 }),
  },
  { name: 'release queue', path: '/release', ready: (page) => page.locator('.rl-queue tbody tr').first().waitFor({ timeout: 600_000 }) },
  { name: 'appeals', path: '/appeals', ready: (page) => page.locator('#ap-open').waitFor({ timeout: 600_000 }) },
  {
    name: 'review queue',
    path: '/review',
    ready: (page) => page.locator('.rv-page').getByRole('status').filter({ hasText: /\d+ waiting/ }).first().waitFor({ timeout: 600_000 }),
  },
];
const STORAGE: Screen = {
  name: 'storage',
  path: '/storage',
  ready: (page) => page.getByText('Up to date').waitFor({ timeout: 600_000 }),
};

// LEDGROVE_BENCH_SCREENS="storage,review queue" times only the screens named
const only = process.env.LEDGROVE_BENCH_SCREENS?.split(',').map((s) => s.trim()).filter((s) => s !== '');

async function timeScreens(page: Page, url: string, screens: readonly Screen[], out: Map<string, { ms: number; readMs: number; rows: number; heap: number }[]>) {
  for (let round = 0; round < 3; round++) {
    for (const screen of screens.filter((s) => !only || only.includes(s.name))) {
      // from a page that reads no requests, once it is quiet, by address
      await page.goto(`${url}/settings/notifications`);
      await page.locator('.shell-root .topbar').waitFor();
      await page.waitForLoadState('networkidle');
      // when the screen's last answer came in, to tell reading from drawing
      let lastAnswer = 0;
      const onAnswer = (response: { url: () => string }) => {
        if (response.url().includes('/graphql')) lastAnswer = performance.now();
      };
      page.on('response', onAnswer);
      const t0 = performance.now();
      await page.goto(`${url}${screen.path}`);
      await screen.ready(page);
      const ms = performance.now() - t0;
      page.off('response', onAnswer);
      const readMs = Math.max(0, lastAnswer - t0);
      // a table's rows, or a list's cards, as drawn (spacers are not counted)
      const rows = await page.evaluate(() => document.querySelectorAll('tbody tr:not(.row-spacer), article.rv-card').length);
      const heap = await page.evaluate(() => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0);
      out.set(screen.name, [...(out.get(screen.name) ?? []), { ms, readMs, rows, heap }]);
    }
  }
}

async function measure(count: number): Promise<void> {
  const seeded = performance.now();
  const stack = await startServiceStack({
    name: `screens-bench-${count}`,
    seed: (run, dataDir) => {
      run(['seed-demo', '--data', dataDir, '--no-sample-requests'], { LEDGROVE_DEMO_PASSWORD: PASSWORD });
      const dept = JSON.parse(run(['insert-row', '--data', dataDir, '--tenant', 'demo', '--model', 'Department', '--json', JSON.stringify({ name: 'Bench Department', slug: 'bench' })])) as {
        id: string;
      };
      const rows = seedRows(count, dept.id);
      for (const [model, lines] of [
        ['Request', rows.requests],
        ['WorkOrder', rows.workOrders],
        ['FileNode', rows.files],
        ['Appeal', rows.appeals],
      ] as const) {
        insertRows(run, dataDir, model, lines);
      }
    },
    // one sweep at start; none while the screens are timed
    serveArgs: ['--sweep-seconds', '86400'],
  });
  try {
    const seedSeconds = (performance.now() - seeded) / 1000;
    const figures = new Map<string, { ms: number; readMs: number; rows: number; heap: number }[]>();
    const page = await stack.browser.context.newPage();
    for (const [user, screens] of [
      ['rao@demo.example', SCREENS],
      ['tenant-admin@demo.example', [STORAGE]],
    ] as const) {
      await signInThroughAuthenticator(page, `${stack.url}/settings/notifications`, user, PASSWORD);
      const guide = page.getByRole('button', { name: 'Got it' });
      if (await guide.isVisible()) await guide.click();
      await timeScreens(page, stack.url, screens, figures);
      await signOutThroughUserMenu(page);
    }
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? 0;
    const parts = [...figures].map(
      ([name, runs]) =>
        `${name} ${(median(runs.map((r) => r.ms)) / 1000).toFixed(2)} s (read in ${(median(runs.map((r) => r.readMs)) / 1000).toFixed(2)} s, ` +
        `${median(runs.map((r) => r.rows))} rows or cards drawn, ` +
        `heap ${(median(runs.map((r) => r.heap)) / 2 ** 20).toFixed(0)} MiB)`,
    );
    console.log(`${count.toLocaleString('en-US')} requests (seeded in ${seedSeconds.toFixed(1)} s): ${parts.join('; ')}  (medians of 3)`);
  } finally {
    await stack.close();
  }
}

for (const count of sizes.length > 0 ? sizes : [10_000, 100_000]) await measure(count);
