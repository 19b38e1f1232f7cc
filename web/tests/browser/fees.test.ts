// The request page's fees panel in Chromium against a started service: a fee recorded
// from the entry form, the prepayment demand that holds delivery, the payment that lifts
// the hold, and a demand made on a stale page that is refused without losing anything.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { seedRequest } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const CONFLICT_TEXT = 'This was changed by someone else while you were working. Refresh the page and try again.';
// a conflict is headed as one, not as a fault
const CONFLICT_BANNER = `Changed by someone else\n${CONFLICT_TEXT}`;
const HOLD_TEXT = 'Delivery is on hold until prepayment is received';
const results = join(web, 'test-results');

let stack: ServiceStack;
let url = '';
let browser: Browser;
let second: Browser;

let seq = 300;
const seedRoutedRequest = () =>
  seedRequest(stack, {
    displayId: `REQ-2025-0${++seq}`,
    status: 'routed',
    requesterName: 'Pat Doe',
    sourceText: 'Copies of the 2024 snow removal contracts.',
    arrival: { date: '2025-03-04', minutes: 600, utc: '2025-03-04T15:00:00.000Z' },
  });

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'fees',
    demo: true,
  });
  ({ url, browser } = stack);
  second = await stack.anotherBrowser();
}, 600_000);

afterAll(async () => {
  await second?.close();
  await stack?.close();
});

const signedIn = new Map<Browser, string>();
async function openAs(on: Browser, email: string, path: string): Promise<Page> {
  const page = await on.context.newPage();
  if (!signedIn.has(on)) {
    await signInThroughAuthenticator(page, `${url}${path}`, email, PASSWORD);
    signedIn.set(on, email);
  } else {
    await page.goto(`${url}${path}`);
  }
  await page.locator('#rd-fees h2').waitFor();
  return page;
}

const feeRows = (page: Page) => page.locator('#rd-fees .table-scroll tbody tr').allInnerTexts();
const actionRows = (page: Page) => page.locator('#rd-events tbody tr').allInnerTexts();
const hold = (page: Page) => page.locator('#rd-fees .rd-fee-hold');
const fees = (page: Page) => page.locator('#rd-fees');

async function recordFee(page: Page, fill: Record<string, string>) {
  await fees(page).getByRole('button', { name: 'Calculate a fee…' }).click();
  for (const [label, value] of Object.entries(fill)) await fees(page).getByLabel(label, { exact: true }).fill(value);
  await fees(page).getByRole('button', { name: 'Record fee' }).click();
}

describe('fees panel against the service', () => {
  it('records a fee, holds delivery on a prepayment demand, and lifts the hold when payment is recorded', async () => {
    const { id } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    expect(await feeRows(page)).toEqual(['No fees assessed.']);
    await expectAccessible(page, 'the fees panel with no fees');

    // an entry with no basis writes nothing and says why
    await fees(page).getByRole('button', { name: 'Calculate a fee…' }).click();
    await fees(page).getByLabel('Paper pages').fill('0');
    await fees(page).getByRole('button', { name: 'Record fee' }).click();
    await expect.poll(() => page.locator('.banner-over').allInnerTexts()).toEqual(['Enter at least one fee basis (pages, labor, postage, media, or other).']);
    expect(await feeRows(page)).toEqual(['No fees assessed.']);

    // the live preview under the default schedule
    await fees(page).getByLabel('Paper pages').fill('10');
    await fees(page).getByLabel('Labor hours').fill('1.5');
    await fees(page).getByLabel('Note').fill('  contracts binder  ');
    const preview = fees(page).getByRole('table', { name: 'Fee preview' });
    await expect
      .poll(() => preview.locator('tr').allInnerTexts())
      .toEqual([
        expect.stringMatching(/Paper copies \(10 pages\)\s+\$2\.50/),
        expect.stringMatching(/Labor \(1\.50 h — within 2 h free\)\s+\$0\.00/),
        expect.stringMatching(/Total\s+\$2\.50/),
      ]);
    await expectAccessible(page, 'the open fee entry with its preview');
    await fees(page).screenshot({ path: join(results, 'fees-entry.png') });
    await fees(page).getByRole('button', { name: 'Record fee' }).click();

    await expect
      .poll(() => feeRows(page))
      .toEqual([expect.stringMatching(/^\$2\.50\s+Pending\s+Paper copies \(10 pages\); Labor \(1\.50 h — within 2 h free\)\s+Send demand/)]);
    // the form closed and emptied itself; the fee is said beside the fees, and focus is on that message
    expect(await fees(page).getByRole('button', { name: 'Calculate a fee…' }).count()).toBe(1);
    const recorded = fees(page).getByRole('status').filter({ hasText: 'Fee recorded: $2.50.' });
    await recorded.waitFor();
    await expect.poll(() => recorded.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await hold(page).count()).toBe(0);

    await fees(page).getByRole('button', { name: 'Send demand' }).click();
    await expect.poll(() => hold(page).count()).toBe(1);
    expect(await hold(page).innerText()).toContain(HOLD_TEXT);
    const [demanded] = await feeRows(page);
    const today = /Demanded · demanded (\d{4}-\d{2}-\d{2})/.exec(demanded ?? '')?.[1];
    expect(today).toBeDefined();
    // the hold names the fee it waits on; the demand says where its letter went
    expect(await hold(page).innerText()).toContain(`still unpaid: $2.50 (demanded ${today}); recording its payment or waiving it clears the hold.`);
    await fees(page)
      .getByRole('status')
      .filter({
        hasText: 'Prepayment of $2.50 demanded; the request has no email address, so the fee-estimate letter is saved with the request for you to send.',
      })
      .waitFor();
    expect(await actionRows(page)).toEqual([expect.stringMatching(new RegExp(`${today}\\s+Asked for prepayment`))]);
    expect(await fees(page).getByRole('button', { name: 'Re-demand' }).count()).toBe(1);
    await expectAccessible(page, 'a fee demanded, delivery on hold');
    await fees(page).screenshot({ path: join(results, 'fees-hold.png') });

    await fees(page).getByRole('button', { name: 'Payment received' }).click();
    await expect.poll(() => hold(page).count()).toBe(0);
    expect(await feeRows(page)).toEqual([expect.stringMatching(new RegExp(`^\\$2\\.50\\s+Paid · demanded ${today} · paid ${today}\\s+Paper copies`))]);
    // final: no actions left
    expect(await fees(page).getByRole('button', { name: 'Waive' }).count()).toBe(0);
    expect((await actionRows(page)).map((r) => r.split('\t')[1])).toEqual(['Asked for prepayment', 'Payment received']);
    await expectAccessible(page, 'a paid fee');
    expect(crashes).toEqual([]);
    await page.close();
  });

  it('waiving a demanded fee lifts the hold and says it was waived', async () => {
    const { id } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    await recordFee(page, { 'Media cost ($)': '12.5' });
    await fees(page).getByRole('button', { name: 'Send demand' }).click();
    await expect.poll(() => hold(page).count()).toBe(1);
    await fees(page).getByRole('button', { name: 'Waive' }).click();
    await expect.poll(() => hold(page).count()).toBe(0);
    expect(await feeRows(page)).toEqual([expect.stringMatching(/^\$12\.50\s+Waived · demanded \d{4}-\d{2}-\d{2}\s+Media \(actual cost\)\s*$/)]);
    expect(await actionRows(page)).toEqual([expect.stringContaining('Asked for prepayment'), expect.stringMatching(/Payment received\s+Fee waived/)]);
    await page.close();
  });

  it('a second demand after a payment holds delivery again, and its payment lifts it', async () => {
    const { id } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    await recordFee(page, { 'Paper pages': '10' });
    await fees(page).getByRole('button', { name: 'Send demand' }).click();
    await expect.poll(() => hold(page).count()).toBe(1);
    await fees(page).getByRole('button', { name: 'Payment received' }).click();
    await expect.poll(() => hold(page).count()).toBe(0);

    // more copies asked for later: a fee of its own, demanded after the first was paid
    await recordFee(page, { 'Paper pages': '40' });
    await expect.poll(async () => (await feeRows(page)).length).toBe(2);
    await fees(page).getByRole('button', { name: 'Send demand' }).click();
    await expect.poll(() => hold(page).count()).toBe(1);
    expect(await hold(page).innerText()).toContain(HOLD_TEXT);
    await expectAccessible(page, 'a second fee demanded after the first was paid');
    await fees(page).getByRole('button', { name: 'Payment received' }).click();
    await expect.poll(() => hold(page).count()).toBe(0);
    expect((await actionRows(page)).map((r) => r.split('\t')[1])).toEqual([
      'Asked for prepayment',
      'Payment received',
      'Asked for prepayment',
      'Payment received',
    ]);
    await page.close();
  });

  it('refuses a demand from a page whose clock is stale, and loses nothing', async () => {
    const { id } = seedRoutedRequest();
    const rao = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    await recordFee(rao, { 'Paper pages': '4' });
    await expect.poll(() => feeRows(rao)).toEqual([expect.stringMatching(/^\$1\.00\s+Pending/)]);
    const admin = await openAs(second, 'tenant-admin@demo.example', `/requests/${id}`);
    await expect.poll(() => feeRows(admin)).toEqual([expect.stringMatching(/^\$1\.00\s+Pending/)]);

    // the records officer demands first; the administrator's page still shows the clock before it
    await fees(rao).getByRole('button', { name: 'Send demand' }).click();
    await expect.poll(() => hold(rao).count()).toBe(1);
    await fees(admin).getByRole('button', { name: 'Send demand' }).click();
    await expect.poll(() => admin.locator('.banner-over').allInnerTexts(), { timeout: 60_000 }).toEqual([CONFLICT_BANNER]);
    // said in the fees panel the demand was sent from, and focused there
    const refusal = fees(admin).getByRole('alert').filter({ hasText: CONFLICT_TEXT });
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement)).toBe(true);
    // reloaded before the error: the first demand, once, with the hold and the fee demanded
    expect(await actionRows(admin)).toEqual([expect.stringContaining('Asked for prepayment')]);
    expect(await hold(admin).count()).toBe(1);
    expect(await feeRows(admin)).toEqual([expect.stringMatching(/^\$1\.00\s+Demanded · demanded/)]);
    await expectAccessible(admin, 'a stale demand refused');
    await Promise.all([rao.close(), admin.close()]);
  });
});
