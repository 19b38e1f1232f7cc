// The request page in Chromium against a started service: recording clock events
// (alone and by two users at once), the legal-hold prompt, and section links that open
// collapsed sections. The front end is built against the service's outputs file.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { routeToDepartment, seedRequest } from './seedRows';
import { signInThroughAuthenticator } from './signIn';

const CONFLICT_TEXT = 'This was changed by someone else while you were working. Refresh the page and try again.';
// a conflict is headed as one, not as a fault
const CONFLICT_BANNER = `Changed by someone else\n${CONFLICT_TEXT}`;

let stack: ServiceStack;
let url = '';
let browser: Browser;
let second: Browser;

// A request that arrived Tuesday 2025-03-04 at 10:00 New York time, with the clock the
// engine computes for it before anything was recorded, as intake stores it.
let seq = 100;
const seedRoutedRequest = () =>
  seedRequest(stack, {
    displayId: `REQ-2025-0${++seq}`,
    status: 'routed',
    requesterName: 'Pat Doe',
    sourceText: 'All police logs for March.',
    arrival: { date: '2025-03-04', minutes: 600, utc: '2025-03-04T15:00:00.000Z' },
  });

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'request-page',
    demo: true,
  });
  ({ url, browser } = stack);
  // a second profile: two users signed in at the same time
  second = await stack.anotherBrowser();
}, 600_000);

afterAll(async () => {
  await second?.close();
  await stack?.close();
});

// Each profile keeps the one user who signed in there first.
const signedIn = new Map<Browser, string>();
async function openAs(on: Browser, email: string, path: string): Promise<Page> {
  const page = await on.context.newPage();
  const current = signedIn.get(on);
  if (current === undefined) {
    await signInThroughAuthenticator(page, `${url}${path}`, email, PASSWORD);
    signedIn.set(on, email);
  } else {
    if (current !== email) throw new Error(`this profile is signed in as ${current}`);
    await page.goto(`${url}${path}`);
    await page.locator('.shell-root .topbar').waitFor();
  }
  return page;
}

const actionRows = (page: Page) => page.locator('#rd-events tbody tr').allInnerTexts();
const ledgerLabels = async (page: Page) =>
  (await page.locator('#rd-clock-detail tbody tr td:first-child').allInnerTexts()).map((t) => t.replace('ⓘ', '').trim());

async function pickAndFill(page: Page, menuLabel: string, fill: Record<string, string> = {}) {
  await page.getByRole('button', { name: menuLabel }).click();
  const form = page.locator('#rd-record form');
  for (const [label, value] of Object.entries(fill)) await form.getByLabel(label).fill(value);
  return form;
}

describe('request page against the service', () => {
  it('opens a request from its reference and recomputes the clock when an acknowledgment is recorded', async () => {
    const { id, displayId } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    await expect.poll(() => page.locator('.rd-header h1').textContent()).toBe(displayId);
    expect(await page.locator('.rd-summary').innerText()).toBe('Pat Doe · — · Email · Sent to departments');
    await page.locator('#rd-clock-detail summary').click();
    expect(await ledgerLabels(page)).toEqual(expect.arrayContaining(['Date the clock started', 'First reply due', 'Appeal window ends']));
    expect(await ledgerLabels(page)).not.toContain('Final response due');
    expect(await page.locator('#rd-events').innerText()).toContain('Nothing recorded yet');
    await expectAccessible(page, 'the request page with its clock detail open');

    const form = await pickAndFill(page, 'We acknowledged the request', { 'Approximate response date': '2025-03-20' });
    expect(await form.getByLabel('Event date *').inputValue()).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    await expectAccessible(page, 'the open record form');
    await form.getByLabel('Event date *').fill('2025-03-05');
    await form.getByRole('button', { name: 'Save' }).click();

    await expect.poll(() => actionRows(page)).toEqual([expect.stringMatching(/2025-03-05\s+We acknowledged the request\s+estimated date 2025-03-20/)]);
    // the form went back to its menu, and every date was recomputed from the new list
    await page.getByRole('button', { name: 'Records released' }).waitFor();
    expect(await ledgerLabels(page)).toEqual(expect.arrayContaining(['Final response due', 'Latest allowed estimated date']));
    expect(await page.getByRole('button', { name: 'Why Final response due is 2025-03-20' }).count()).toBe(1);
    expect(await page.locator('#rd-deadline').innerText()).toContain('2025-03-20');
    expect(await page.locator('#rd-deadline').innerText()).toContain('Final response due');
    await expectAccessible(page, 'a recorded acknowledgment');

    // the audit trail has the recomputation, with who did it
    await page.getByRole('link', { name: 'Activity history' }).click();
    await expect.poll(() => page.locator('#rd-audit tbody').innerText()).toContain('Deadline recalculated');
    await expectAccessible(page, 'the open activity history');
    expect(crashes).toEqual([]);
    await page.close();
  });

  it('starts afresh when the desk goes straight from one request to another', async () => {
    const first = seedRoutedRequest();
    const second = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${first.id}`);
    await expect.poll(() => page.locator('.rd-header h1').textContent()).toBe(first.displayId);
    await pickAndFill(page, 'We acknowledged the request', { 'Approximate response date': '2025-03-20' });
    // a deep link or the tray moves the same page to the other request
    await page.evaluate((path) => {
      history.pushState({}, '', path);
      dispatchEvent(new PopStateEvent('popstate'));
    }, `/requests/${second.id}`);
    await expect.poll(() => page.locator('.rd-header h1').textContent()).toBe(second.displayId);
    await page.getByRole('button', { name: 'We acknowledged the request' }).waitFor();
    expect(await page.locator('#rd-record form').count()).toBe(0);
    await page.close();
  });

  it('lets one of two users recording at once win; the other sees the conflict and loses nothing', async () => {
    const { id } = seedRoutedRequest();
    const [rao, admin] = await Promise.all([
      openAs(browser, 'rao@demo.example', `/requests/${id}`),
      openAs(second, 'tenant-admin@demo.example', `/requests/${id}`),
    ]);
    const raoForm = await pickAndFill(rao, 'Request denied', { 'Event date *': '2025-03-06', Reason: 'exempt records' });
    const adminForm = await pickAndFill(admin, 'Records released', { 'Event date *': '2025-03-07' });
    await Promise.all([raoForm.getByRole('button', { name: 'Save' }).click(), adminForm.getByRole('button', { name: 'Save' }).click()]);

    const conflictOn = async (page: Page) => (await page.locator('.banner-over').allInnerTexts()).includes(CONFLICT_BANNER);
    await expect.poll(async () => (await conflictOn(rao)) !== (await conflictOn(admin)), { timeout: 60_000 }).toBe(true);
    const [loser, winner] = (await conflictOn(rao)) ? [rao, admin] : [admin, rao];
    // the winner's page lists its own event once its save has come back; the loser's page
    // reloaded before it showed the error, so it lists the winner's event, once
    await expect.poll(() => actionRows(winner).then((r) => r.length), { timeout: 60_000 }).toBe(1);
    const winnerRows = await actionRows(winner);
    await expect.poll(() => actionRows(loser)).toEqual(winnerRows);
    // the refusal shows under the form whose save it refuses, and has focus
    const refusal = loser.locator('#rd-record + [role="alert"]');
    expect(await refusal.innerText()).toBe(CONFLICT_BANNER);
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement)).toBe(true);
    await expectAccessible(loser, 'the conflict banner');
    // its form stayed open with what was typed; saving again now records it after the other
    await loser.locator('#rd-record form').getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => actionRows(loser).then((r) => r.length)).toBe(2);
    await winner.reload();
    await expect.poll(() => actionRows(winner), { timeout: 60_000 }).toEqual(await actionRows(loser));
    const rows = await actionRows(winner);
    expect(rows.filter((r) => r.includes('Request denied'))).toHaveLength(1);
    expect(rows.filter((r) => r.includes('Records released'))).toHaveLength(1);
    // answered within the first reply window: the read-out no longer reads as a running deadline
    expect(await winner.locator('#rd-deadline').innerText()).toMatch(/Deadline · Answered in time/i);
    await Promise.all([rao.close(), admin.close()]);
  });

  it('says the agency calendar changed under an open page, keeps what was typed, and records it on one more Save', async () => {
    const { id } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    const form = await pickAndFill(page, 'Request denied', { 'Event date *': '2025-03-06', Reason: 'exempt records' });
    // an administrator closes the office on the day the request arrived, after the page read the calendar
    const admin = stack.mintToken('demo', 'calendar-admin', ['tenant-admin']);
    const changed = await stack.graphql(admin, 'mutation ($i: UpdateTenantInput!) { updateTenant(input: $i) { id } }', {
      i: { id: 'demo', closureDays: ['2025-03-04'] },
    });
    expect(changed.errors).toBeUndefined();
    await form.getByRole('button', { name: 'Save' }).click();
    await page.getByText("The agency's calendar changed since this page was opened. The dates now follow it: press Save again to record your entry.").waitFor();
    expect(await form.getByLabel('Reason').inputValue()).toBe('exempt records');
    expect(await page.locator('#rd-events').innerText()).toContain('Nothing recorded yet');
    // the page read the new calendar: the same entry, saved again, is recorded on it
    await form.getByRole('button', { name: 'Save' }).click();
    await expect.poll(() => page.locator('#rd-events').innerText()).toContain('exempt records');
    await stack.graphql(admin, 'mutation ($i: UpdateTenantInput!) { updateTenant(input: $i) { id } }', { i: { id: 'demo', closureDays: [] } });
    await page.close();
  });

  it('sends nothing when the hold prompt is answered Cancel, and places the hold on OK', async () => {
    const { id, displayId } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}`);
    const holdWrites: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && (r.postData() ?? '').includes('setRequestLegalHold')) holdWrites.push(r.postData() ?? '');
    });
    const prompts: string[] = [];
    page.once('dialog', (d) => {
      prompts.push(d.message());
      void d.dismiss();
    });
    await page.getByRole('button', { name: 'Place legal hold' }).click();
    await expect
      .poll(() => prompts)
      .toEqual([`Place a legal hold on ${displayId}? Files for this request won't be deleted while the hold is on. This is recorded in the activity history.`]);
    expect(holdWrites).toEqual([]);
    expect(await page.locator('.rd-hold').innerText()).toContain('No legal hold on this request');

    page.once('dialog', (d) => void d.accept());
    await page.getByRole('button', { name: 'Place legal hold' }).click();
    await expect.poll(() => page.locator('.rd-hold').innerText()).toContain('On legal hold');
    // one write in all: a write sent after Cancel would have arrived before this one
    expect(holdWrites).toHaveLength(1);
    expect(await page.getByRole('button', { name: 'Lift hold' }).count()).toBe(1);
    await expectAccessible(page, 'a request on legal hold');
    await page.close();
  });

  it('opens a collapsed section for a hash in the address and for a section link', async () => {
    const { id } = seedRoutedRequest();
    const page = await openAs(browser, 'rao@demo.example', `/requests/${id}#rd-audit`);
    const open = (anchor: string) => page.locator(`#${anchor}`).evaluate((el) => (el as HTMLDetailsElement).open);
    await expect.poll(() => open('rd-audit')).toBe(true);
    expect(await open('rd-clock-detail')).toBe(false);
    // no work orders: no "Departments" link, but the tree still says so
    const links = await page.getByRole('navigation', { name: 'Sections' }).getByRole('link').allTextContents();
    expect(links).not.toContain('Departments');
    expect(await page.locator('#rd-tree').innerText()).toContain('Not sent to any department yet.');
    await page.getByRole('navigation', { name: 'Sections' }).getByRole('link', { name: 'How it was calculated' }).click();
    await expect.poll(() => open('rd-clock-detail')).toBe(true);
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#rd-clock-detail');
    await page.close();
  });

  it('tells a request of another tenant apart from nothing at all', async () => {
    stack.run(['tenant', 'add', '--data', stack.dataDir, '--slug', 'town-b', '--name', 'Town of B']);
    const theirs = stack.insertRow('Request', { displayId: 'REQ-2025-0999', status: 'intake' }, 'town-b');
    const page = await openAs(browser, 'rao@demo.example', `/requests/${theirs}`);
    await expect.poll(() => page.locator('.banner-over').allInnerTexts()).toEqual(['Request not found (or not yours).']);
    expect(await page.locator('h1').first().textContent()).toBe('Request');
    await expectAccessible(page, 'a request that is not found');
    await page.close();
  });

  describe('when a read fails', () => {
    // A page of the signed-in profile whose service answers fail for the reads `failing` picks.
    async function openFailing(path: string, failing: (query: string) => boolean) {
      await (await openAs(browser, 'rao@demo.example', '/dashboard')).close();
      const page = await browser.context.newPage();
      const clockWrites: string[] = [];
      await page.route('**/graphql', async (route) => {
        const body = route.request().postData() ?? '';
        if (body.includes('recordClockEvent')) clockWrites.push(body);
        if (failing(body))
          await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ data: null, errors: [{ message: 'read failed' }] }) });
        else await route.continue();
      });
      await page.goto(`${url}${path}`);
      return { page, clockWrites };
    }

    it('records nothing while the agency calendar cannot be read, and says so', async () => {
      const { id, displayId } = seedRoutedRequest();
      const { page, clockWrites } = await openFailing(`/requests/${id}`, (q) => q.includes('listTenants'));
      await expect.poll(() => page.locator('.rd-header h1').textContent(), { timeout: 60_000 }).toBe(displayId);
      await expect
        .poll(() => page.locator('#rd-record').innerText(), { timeout: 60_000 })
        .toContain("The agency's calendar could not be loaded, so dates cannot be recorded. Reload to try again.");
      const menu = page.locator('#rd-record .rd-record-menu button');
      expect(await menu.count()).toBe(5);
      for (const button of await menu.all()) expect(await button.isDisabled()).toBe(true);
      expect(clockWrites).toEqual([]);
      await page.close();
    });

    it('a reload whose work-order read fails keeps the work orders shown', async () => {
      const { id } = seedRoutedRequest();
      await routeToDepartment(stack, stack.mintToken('demo', 'rp-clerk', ['rao']), id, 'police', '2025-03-07');
      let failWorkOrders = false;
      const { page } = await openFailing(`/requests/${id}`, (q) => failWorkOrders && q.includes('WorkOrder') && !q.includes('getRequest'));
      const treeRows = () => page.locator('#rd-tree tbody tr').allInnerTexts();
      await page.locator('#rd-tree tbody tr').nth(1).waitFor();
      // the department rows; the request's own row changes with the event recorded
      const shown = (await treeRows()).slice(1);
      failWorkOrders = true;
      // a write reloads the page: the event is recorded, the work-order read then fails
      await (await pickAndFill(page, 'Records released', { 'Event date *': '2025-03-05' })).getByRole('button', { name: 'Save' }).click();
      await expect.poll(() => actionRows(page).then((r) => r.length), { timeout: 60_000 }).toBe(1);
      await expect.poll(() => page.locator('.banner-over').count(), { timeout: 60_000 }).toBe(1);
      expect((await treeRows()).slice(1)).toEqual(shown);
      expect(await page.locator('#rd-tree').innerText()).not.toContain('Not sent to any department yet.');
      await page.close();
    });
  });
});
