// A long request log in Chromium against a started service: only a window of its rows is
// drawn, the count and the download still cover every row, and the keyboard reaches the end.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { downloadedText } from './chromium';
import { insertRows } from '../support/standIn.mjs';
import { signedInPage, startServiceStack, type ServiceStack } from './serviceStack';

const ROWS = 2000;
let stack: ServiceStack;
let page: Page;

const displayId = (n: number) => `REQ-2024-${String(n).padStart(5, '0')}`;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'request-log-window',
    demo: { sampleRequests: false },
    seed: (_run, dataDir) => {
      // one arrival a minute, so newest first is the reverse of the numbers
      const rows = Array.from({ length: ROWS }, (_, i) => ({
        displayId: displayId(i + 1),
        status: 'closed',
        channel: 'email',
        requesterName: `Requester ${i + 1}`,
        sourceText: 'records',
        arrivalAt: new Date(Date.UTC(2024, 0, 2, 14) + (i + 1) * 60_000).toISOString(),
      }));
      insertRows(dataDir, 'demo', 'Request', rows);
    },
  });
  page = await signedInPage(stack, 'rao', '/log');
  const guide = page.getByRole('button', { name: 'Got it' });
  if (await guide.isVisible()) await guide.click();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const drawnRows = () => page.locator('.rl-table tbody tr:not(.row-spacer)');

describe('a long request log', () => {
  it('draws a window of rows, reaches the last by keyboard and saves every row', async () => {
    await page.goto(`${stack.url}/log`);
    await expect.poll(() => page.locator('.rl-count').innerText(), { timeout: 120_000 }).toBe(`Showing ${ROWS} of ${ROWS} requests`);
    expect(await drawnRows().first().locator('td').first().innerText()).toBe(displayId(ROWS));
    const drawn = await drawnRows().count();
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(200);
    expect(await page.locator('.rl-table').getAttribute('aria-rowcount')).toBe(String(ROWS + 1));
    await expectAccessible(page, 'the long request log');

    await page.getByRole('region', { name: 'Requests' }).focus();
    await page.keyboard.press('End');
    await expect.poll(() => drawnRows().last().locator('td').first().innerText()).toBe(displayId(1));
    expect(await drawnRows().last().getAttribute('aria-rowindex')).toBe(String(ROWS + 1));
    expect(await drawnRows().count()).toBeLessThan(200);
    await page.keyboard.press('Home');
    await expect.poll(() => drawnRows().first().locator('td').first().innerText()).toBe(displayId(ROWS));

    await page.getByRole('searchbox', { name: 'Request number' }).fill('REQ-2024-01');
    await expect.poll(() => page.locator('.rl-count').innerText()).toBe(`Showing 1000 of ${ROWS} requests`);
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download spreadsheet (1000)' }).click()]);
    const lines = (await downloadedText(download)).split('\r\n').filter((l) => l !== '');
    expect(lines.length).toBe(1001);
    expect(lines[1]?.split(',')[0]).toBe(displayId(1999));
    expect(lines.at(-1)?.split(',')[0]).toBe(displayId(1000));
  });
});
