// The desk a newcomer's first run opens: the demo agency as seed-demo leaves it, with its
// letterhead, named staff and a request at each stage, and the request page offering each
// role only the writes the service lets that role make.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

let stack: ServiceStack;
let page: Page;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'first-run',
    demo: true,
  });
  page = await stack.browser.context.newPage();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

interface Seeded {
  id: string;
  displayId: string;
  status: string;
  appealed: boolean | null;
}

async function seededRequests(): Promise<Seeded[]> {
  const token = stack.mintToken('demo', 'first-run-reader', ['rao']);
  const got = await stack.graphql<{ listRequests: { items: Seeded[] } }>(token, '{ listRequests(limit: 50) { items { id displayId status appealed } } }');
  return [...(got.data?.listRequests.items ?? [])].sort((a, b) => a.displayId.localeCompare(b.displayId));
}

// the write controls of the request page's cards, by their visible names
const WRITE_CONTROLS = [
  'Send letter',
  'Calculate a fee…',
  'Record appeal received…',
  'Record another appeal received…',
  'Mark sent',
  'Publish to reading room',
  'Lawsuit / court record packet',
];

const visibleButtons = (where: Page) => where.locator('main button:visible').evaluateAll((buttons) => buttons.map((b) => (b.textContent ?? '').trim()));

describe('the first run', () => {
  it('opens a working desk: requests at each stage and a letter that needs only what the desk cannot know', async () => {
    const requests = await seededRequests();
    expect(requests.map((r) => r.status)).toEqual(['intake', 'routed', 'assembling', 'responded', 'responded']);
    expect(requests.map((r) => r.appealed === true)).toEqual([false, false, false, false, true]);

    await signInThroughAuthenticator(page, `${stack.url}/log`, 'rao@demo.example', PASSWORD);
    await expect.poll(() => page.locator('.rl-count').innerText(), { timeout: 60_000 }).toBe('Showing 5 of 5 requests');
    await expectAccessible(page, 'the request log of the demo desk');

    const routed = requests[1];
    await page.goto(`${stack.url}/requests/${routed?.id ?? ''}#rd-letter`);
    const card = page.locator('#rd-letter');
    await card.getByText('Draft wording').waitFor();
    await card.getByLabel('Subject').fill(`Your request ${routed?.displayId ?? ''}`);
    // the requester, reference, received date, officer, letterhead and the request's own words are filled in already
    const asked = await card.locator('.letter-fields .field-label').allInnerTexts();
    expect(asked).toEqual(['Expected answer date (YYYY-MM-DD)']);
    await card.getByLabel('Expected answer date').fill('January 15, 2027');
    const preview = await card.locator('pre').innerText();
    expect(preview).toContain('Dear Casey Morgan');
    expect(preview).toContain(`reference number ${routed?.displayId ?? ''}`);
    expect(preview).toContain('Dana Whitfield\nRecords Access Officer\nVillage of Demo');
    expect(preview).not.toContain('{{');
    expect(await card.getByRole('button', { name: 'Send letter' }).isDisabled()).toBe(false);
    await expectAccessible(page, 'a letter ready to send on the demo desk');
    // the letter is typed and not sent: signing out asks first, and is let go
    const asked2: string[] = [];
    page.once('dialog', (d) => {
      asked2.push(d.message());
      void d.accept();
    });
    await signOutThroughUserMenu(page);
    expect(asked2).toEqual(['This letter has not been sent. Leave this page and discard it?']);
  });

  it('reads the requests the demo agency answered in time as answered, on Today and on their pages', async () => {
    const requests = await seededRequests();
    const answered = requests.filter((r) => r.status === 'responded');
    expect(answered).toHaveLength(2);
    await signInThroughAuthenticator(page, `${stack.url}/dashboard`, 'rao@demo.example', PASSWORD);
    await page.getByRole('button', { name: 'All', exact: true }).click();
    for (const r of answered) {
      const row = page.getByRole('row', { name: `Open request ${r.displayId}`, exact: true });
      await expect.poll(() => row.locator('td').nth(4).textContent(), { timeout: 60_000 }).toBe('Answered');
    }
    // answered, so counted neither overdue nor due soon
    expect(await page.locator('.td-row-over').count()).toBe(0);
    await expectAccessible(page, 'Today on the demo desk');
    // the request's own clock is answered; while its appeal is open, the appeal's decision date is the one in force
    for (const r of answered) {
      await page.goto(`${stack.url}/requests/${r.id}`);
      const deadline = page.locator('#rd-deadline');
      if (r.appealed === true) {
        await expect.poll(() => deadline.locator('.instrument-due').textContent(), { timeout: 60_000 }).toBe('Appeal decision due');
        expect(await deadline.locator('.instrument-label').textContent()).toBe('Deadline · On track');
      } else {
        await expect.poll(() => deadline.locator('.instrument-label').textContent(), { timeout: 60_000 }).toBe('Deadline · Answered in time');
      }
    }
    await signOutThroughUserMenu(page);
  });

  it('shows the auditor, who reads only, no write the service would refuse', async () => {
    const email = 'auditor@demo.example';
    const appealed = (await seededRequests())[4];
    await signInThroughAuthenticator(page, `${stack.url}/requests/${appealed?.id ?? ''}`, email, PASSWORD);
    await page.locator('#rd-fees').waitFor();
    await expect.poll(() => page.locator('#rd-appeal li').count()).toBe(1);
    const buttons = await visibleButtons(page);
    for (const control of WRITE_CONTROLS) expect(buttons, control).not.toContain(control);
    // the letter and record cards, and their links, are not there at all
    expect(await page.locator('#rd-letter').count()).toBe(0);
    expect(await page.locator('#rd-record').count()).toBe(0);
    const links = await page.getByRole('navigation', { name: 'Sections' }).getByRole('link').allInnerTexts();
    expect(links).not.toContain('Send a letter');
    expect(links).not.toContain('Record what happened');
    await expectAccessible(page, `the request page read by ${email}`);
    // the requester's notes are read, not edited
    await page.getByRole('link', { name: 'Avery Patel' }).click();
    await page.getByRole('heading', { name: 'Notes' }).waitFor();
    expect(await page.getByRole('button', { name: 'Save notes' }).count()).toBe(0);
    await expectAccessible(page, `a requester read by ${email}`);
    await signOutThroughUserMenu(page);
  });

  it.each([
    ['auditor@demo.example', false],
    ['supervisor@demo.example', false],
    ['intake-clerk@demo.example', false],
    ['appeals-officer@demo.example', true],
  ])('offers %s the appeal decision only where the service takes it', async (email, offered) => {
    await signInThroughAuthenticator(page, `${stack.url}/appeals`, email, PASSWORD);
    const card = page.locator('details', { hasText: 'Avery Patel' }).first();
    await card.waitFor();
    const buttons = await visibleButtons(page);
    expect(buttons.includes('Make a decision…'), 'Make a decision…').toBe(offered);
    expect(buttons.includes('Mark as sent'), 'Mark as sent').toBe(offered);
    if (!offered) await card.getByText('An appeals officer, records officer or administrator records the decision.').waitFor();
    await expectAccessible(page, `the appeals page for ${email}`);
    await signOutThroughUserMenu(page);
  });

  it('offers a supervisor the hold and the packet, and no other write', async () => {
    const appealed = (await seededRequests())[4];
    await signInThroughAuthenticator(page, `${stack.url}/requests/${appealed?.id ?? ''}`, 'supervisor@demo.example', PASSWORD);
    await page.locator('#rd-appeal').waitFor();
    const buttons = await visibleButtons(page);
    expect(buttons).toEqual(expect.arrayContaining(['Place legal hold', 'Lawsuit / court record packet']));
    for (const write of ['Calculate a fee…', 'Record another appeal received…', 'Send letter']) expect(buttons).not.toContain(write);
    expect(await page.locator('#rd-record, #rd-letter').count()).toBe(0);
    await signOutThroughUserMenu(page);
  });
});
