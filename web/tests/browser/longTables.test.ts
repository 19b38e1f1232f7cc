// Long tables besides the log in Chromium against a started service: the triage queue and
// the storage breakdown draw only a window of their rows, still tell how many there are,
// and the keyboard reaches the last row, which can still be acted on.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD, insertRows } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

const WAITING = 1200;
let stack: ServiceStack;
let page: Page;

const displayId = (n: number) => `REQ-2025-${String(n).padStart(5, '0')}`;
const UNSET = 'REQ-2025-99999';

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'long-tables',
    demo: { sampleRequests: false },
    seed: (_run, dataDir) => {
      const requests: Record<string, unknown>[] = [];
      const files: Record<string, unknown>[] = [];
      const arrivalAt = '2025-03-03T15:00:00.000Z';
      // waiting for triage, one a day due (years ahead, so the sweep has nothing to send);
      // each with one file, the later the larger
      for (let n = 1; n <= WAITING; n++) {
        const due = new Date(Date.UTC(2030, 0, 1) + n * 86_400_000).toISOString().slice(0, 10);
        requests.push({
          id: `waiting-${n}`,
          displayId: displayId(n),
          status: 'intake',
          requesterName: `Requester ${n}`,
          sourceText: 'records',
          arrivalAt,
          initialResponseDue: due,
        });
        files.push({ requestId: `waiting-${n}`, name: `file-${n}.pdf`, size: 10_000 + n * 10, state: 'internal_pending_review' });
      }
      // past routing: never in the queue
      for (let n = 1; n <= 300; n++) {
        const status = ['closed', 'assembling', 'responded', 'withdrawn', 'deflected'][n % 5];
        requests.push({ displayId: `REQ-2025-5${String(n).padStart(4, '0')}`, status, sourceText: 'records', arrivalAt });
      }
      // no status yet: still in intake, and due first
      requests.push({ displayId: UNSET, requesterName: 'Walk-in', sourceText: 'records', arrivalAt, initialResponseDue: '2029-06-01' });
      for (const [model, lines] of [
        ['Request', requests],
        ['FileNode', files],
      ] as const) {
        insertRows(dataDir, 'demo', model, lines);
      }
    },
    serveArgs: ['--sweep-seconds', '86400'],
  });
  page = await stack.browser.context.newPage();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const drawnRows = (table: Locator) => table.locator('tbody tr:not(.row-spacer)');
const firstCell = (row: Locator) => row.locator('td').first().innerText();

async function endOfTable(region: Locator, table: Locator) {
  await region.focus();
  await page.keyboard.press('End');
  await expect.poll(async () => drawnRows(table).last().getAttribute('aria-rowindex')).toBe(await table.getAttribute('aria-rowcount'));
}

describe('long tables', () => {
  it('triage: draws a window of the queue, reaches the last request by keyboard and routes it', async () => {
    await signInThroughAuthenticator(page, `${stack.url}/triage`, 'rao@demo.example', PASSWORD);
    const guide = page.getByRole('button', { name: 'Got it' });
    if (await guide.isVisible()) await guide.click();
    // the section around it bears the same name
    const region = page.locator('div[role="region"][aria-label="Requests awaiting triage"]');
    const table = region.locator('table');
    await expect.poll(() => table.getAttribute('aria-rowcount'), { timeout: 120_000 }).toBe(String(WAITING + 2));
    expect(await firstCell(drawnRows(table).first())).toBe(UNSET);
    expect(await drawnRows(table).count()).toBeLessThan(200);
    await expectAccessible(page, 'the long triage queue');

    await endOfTable(region, table);
    const last = drawnRows(table).last();
    expect(await firstCell(last)).toBe(displayId(WAITING));
    expect(await drawnRows(table).count()).toBeLessThan(200);
    await last.getByRole('button', { name: `Route ${displayId(WAITING)}, Requester ${WAITING}` }).click();
    await page.getByRole('checkbox', { name: 'Police Department' }).check();
    await page.getByRole('button', { name: 'Send to 1 department' }).click();
    await page
      .getByRole('dialog', { name: `Confirm routing for ${displayId(WAITING)}` })
      .getByRole('button', { name: 'Confirm routing' })
      .click();
    // routed, it waits in the queue (still the last row) until the department takes it up
    await page.getByText(`Sent ${displayId(WAITING)} to Police Department.`, { exact: false }).waitFor();
    await endOfTable(region, table);
    expect(await drawnRows(table).last().locator('td').nth(3).innerText()).toBe('0 of 1');
    await region.focus();
    await page.keyboard.press('Home');
    await expect.poll(() => firstCell(drawnRows(table).first())).toBe(UNSET);
    await signOutThroughUserMenu(page);
  });

  it('storage: every request in the breakdown, the lightest reached by keyboard', async () => {
    await signInThroughAuthenticator(page, `${stack.url}/storage`, 'tenant-admin@demo.example', PASSWORD);
    await page.getByText('Up to date').waitFor();
    expect(await page.getByRole('group', { name: 'Headline figures' }).innerText()).toContain(`${WAITING} files`);
    const region = page.getByRole('region', { name: 'Storage by request' });
    const table = region.locator('table');
    expect(await table.getAttribute('aria-rowcount')).toBe(String(WAITING + 1));
    expect(await firstCell(drawnRows(table).first())).toBe(displayId(WAITING));
    expect(await drawnRows(table).count()).toBeLessThan(200);
    await endOfTable(region, table);
    expect(await firstCell(drawnRows(table).last())).toBe(displayId(1));
    await expectAccessible(page, 'the storage page with a long breakdown');
  });
});
