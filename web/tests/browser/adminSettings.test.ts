// The administration page's settings in Chromium against a started service: a save per
// tab, the count of open requests a calendar save moved, the keyboard tabs, the guards
// against leaving unsaved settings (a section, the page), unsaved edits kept through a
// reload, a refused save's banner, a letterhead logo uploaded and read back, and the page
// closed to other roles.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { adminRailButton } from './adminRail';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

const results = join(web, 'test-results');
// a 2×2 red PNG
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==', 'base64');

let stack: ServiceStack;
let page: Page;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'admin-settings',
    demo: true,
  });
  page = await signedInPage(stack, 'tenant-admin', '/admin');
  await settingsCard().waitFor();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const settingsCard = () => page.locator('.settings-card');
const tab = (name: string | RegExp) => page.getByRole('tablist', { name: 'Settings sections' }).getByRole('tab', { name });
const rail = (name: string) => adminRailButton(page, name);
const group = (key: string) => page.locator(`.settings-group[data-group="${key}"]`);
// a group's save says its result and refusal under its Save button
const notice = () => page.locator('.settings-group .settings-said.banner-ok').innerText();
const errorBanner = () => page.locator('.settings-group .settings-said.banner-over');
/** The element has focus and shows inside the window. */
const focusedInView = (el: Element) => {
  const r = el.getBoundingClientRect();
  return el === document.activeElement && r.bottom > 0 && r.top < innerHeight;
};

async function openTab(name: string) {
  await tab(name).click();
  await expect.poll(() => tab(name).getAttribute('aria-selected')).toBe('true');
}

describe('the administration page against the service', () => {
  it('moves between the settings tabs by keyboard, only the selected one in the tab order', async () => {
    await expectAccessible(page, 'the settings card on its first tab');
    await page.screenshot({ path: join(results, 'admin-page.png') });
    const first = tab('Request form');
    expect(await first.getAttribute('aria-selected')).toBe('true');
    expect(await page.getByRole('tab').evaluateAll((tabs) => tabs.map((t) => t.getAttribute('tabindex')))).toEqual(['0', '-1', '-1', '-1', '-1', '-1']);
    await first.focus();
    const focused = () => page.evaluate(() => document.activeElement?.textContent ?? '');
    for (const [key, name] of [
      ['ArrowRight', 'Routing & review'],
      ['ArrowDown', 'Reminders & escalation'],
      ['End', 'Calendar'],
      ['ArrowRight', 'Request form'],
      ['ArrowLeft', 'Calendar'],
      ['Home', 'Request form'],
      ['ArrowUp', 'Calendar'],
    ] as const) {
      await page.keyboard.press(key);
      expect(await focused()).toBe(name);
      expect(await tab(name).getAttribute('aria-selected')).toBe('true');
    }
    await expectAccessible(page, 'the calendar tab');
  });

  it('saves the fees with the cap hint, and a switch of section discards unsaved fees', async () => {
    await openTab('Fees');
    const copy = page.getByLabel('Per-page copy fee ($)');
    expect(await copy.inputValue()).toBe('0.25');
    const hint = page.getByText('⚠ Above the NY $0.25/page paper cap.', { exact: false });
    await copy.fill('0.26');
    await expect.poll(() => hint.count()).toBe(1);
    await copy.fill('0.25');
    await expect.poll(() => hint.count()).toBe(0);
    await copy.fill('0.26');
    await page.getByLabel('Postage per item ($)').fill('0.6');
    await expect.poll(() => tab('Fees (unsaved changes)').count()).toBe(1);
    await expect.poll(() => group('fees').getByRole('button', { name: 'Save (unsaved changes)' }).innerText()).toBe('Save •');
    await expectAccessible(page, 'fees changed, with the cap hint');
    await settingsCard().screenshot({ path: join(results, 'admin-fees.png') });
    await group('fees').getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toBe('Fees saved.');
    await expect.poll(() => page.getByRole('tab', { name: 'Fees', exact: true }).count()).toBe(1);
    expect(await page.getByLabel('Postage per item ($)').inputValue()).toBe('0.60');

    // an unsaved change, then Users: cancel stays, confirm discards
    await copy.fill('0.40');
    const questions: string[] = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    await rail('Users & roles').click();
    await expect.poll(() => questions).toEqual(['You have unsaved settings changes. Leave this section and discard them?']);
    expect(await rail('Settings').getAttribute('aria-current')).toBe('page');
    page.once('dialog', (d) => void d.accept());
    await rail('Users & roles').click();
    await expect.poll(() => rail('Users & roles').getAttribute('aria-current')).toBe('page');
    // each section names itself in the window's title
    expect(await page.title()).toBe('Users & roles · Administration — Ledgrove Desktop');
    await rail('Law updates').click();
    await expect.poll(() => page.title()).toBe('Law updates · Administration — Ledgrove Desktop');
    await rail('Settings').click();
    await expect.poll(() => page.title()).toBe('Settings · Administration — Ledgrove Desktop');
    await openTab('Fees');
    expect(await page.getByLabel('Per-page copy fee ($)').inputValue()).toBe('0.26');
    expect(await tab(/unsaved changes/).count()).toBe(0);
  });

  it('saves the calendar: a zone off the shortlist, closure days added once and removed', async () => {
    await openTab('Calendar');
    const calendar = group('calendar');
    await calendar.getByLabel('Time zone', { exact: true }).selectOption({ label: 'All time zones…' });
    await calendar.getByLabel('Search all time zones').fill('Mars/Olympus');
    await expect
      .poll(() => calendar.getByRole('alert').innerText())
      .toBe('"Mars/Olympus" is not a recognized time zone. Pick one from the list so the deadline clock stays correct.');
    await calendar.getByLabel('Search all time zones').fill('America/Detroit');
    await expect
      .poll(() => calendar.getByText('Current local time there:').innerText())
      .toMatch(/^Current local time there: \w{3},?\s\d{1,2}:\d{2}\s[AP]M\sE[SD]T$/);
    expect(await calendar.getByText('No closure days added yet.').count()).toBe(1);
    const day = calendar.getByLabel('New closure day');
    for (const date of ['2026-12-25', '2026-07-03', '2026-07-03']) {
      await day.fill(date);
      await calendar.getByRole('button', { name: 'Add day' }).click();
    }
    expect(await calendar.locator('.settings-chip button').evaluateAll((b) => b.map((x) => x.getAttribute('aria-label')))).toEqual([
      'Remove 2026-07-03',
      'Remove 2026-12-25',
    ]);
    expect(await calendar.getByRole('button', { name: 'Add day' }).isDisabled()).toBe(true);
    await calendar.getByLabel('Office opens').fill('08:30');
    await expectAccessible(page, 'the calendar being edited');
    await calendar.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    // a calendar save also says how many open requests' dates it moved
    await expect.poll(notice).toMatch(/^Calendar saved\. (No open request's dates moved|The dates of \d+ open requests? moved)\.$/);

    // read back from the service after a reload of the page
    await page.reload();
    await settingsCard().waitFor();
    await openTab('Calendar');
    expect(await group('calendar').getByLabel('Time zone', { exact: true }).inputValue()).toBe('*all');
    expect(await group('calendar').getByLabel('Search all time zones').inputValue()).toBe('America/Detroit');
    expect(await group('calendar').getByLabel('Office opens').inputValue()).toBe('08:30');
    await group('calendar').getByRole('button', { name: 'Remove 2026-07-03' }).click();
    await group('calendar').getByRole('button', { name: 'Remove 2026-12-25' }).click();
    expect(await group('calendar').getByText('No closure days added yet.').count()).toBe(1);
  });

  it('says how many open requests a closure day moved, and as many when it is taken back', async () => {
    // the office closed on an open request's due date always moves that date
    const listed = await stack.graphql<{ listRequests: { items: { status: string | null; initialResponseDue: string | null }[] } }>(
      stack.mintToken('demo', 'checker', ['tenant-admin']),
      'query { listRequests(limit: 100) { items { status initialResponseDue } } }',
    );
    const due = listed.data?.listRequests.items.find((r) => r.status === 'intake' && r.initialResponseDue)?.initialResponseDue;
    expect(due).toBeTruthy();
    await page.reload();
    await settingsCard().waitFor();
    await openTab('Calendar');
    const calendar = group('calendar');
    await calendar.getByLabel('New closure day').fill(due ?? '');
    await calendar.getByRole('button', { name: 'Add day' }).click();
    await calendar.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toMatch(/^Calendar saved\. The dates of [1-9]\d* open requests? moved\.$/);
    const moved = await notice();
    await expectAccessible(page, 'a calendar save that moved requests');
    await calendar.getByRole('button', { name: `Remove ${due ?? ''}` }).click();
    await calendar.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    // saved and read back: the group is clean again, and its notice is the second save's
    await expect.poll(() => calendar.getByRole('button', { name: 'Save', exact: true }).count()).toBe(1);
    await expect.poll(notice).toBe(moved);
  });

  it('refuses two escalation tiers on one day beside the Save button, then saves distinct tiers', async () => {
    await page.reload();
    await settingsCard().waitFor();
    await openTab('Reminders & escalation');
    const escalation = group('escalation');
    expect(await escalation.getByRole('button', { name: 'Remove' }).isDisabled()).toBe(true);
    await escalation.getByRole('button', { name: 'Add tier' }).click();
    const tiers = escalation.locator('.settings-tier');
    await expect.poll(() => tiers.count()).toBe(2);
    await tiers.nth(1).getByLabel('Days late').fill('0');
    await escalation.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(() => errorBanner().innerText()).toMatch(/Something went wrong\s+two escalation tiers share day 0 — give each a distinct overdue day/);
    // the refusal is brought into view and focused, however far down the save button was
    await expect.poll(() => errorBanner().evaluate(focusedInView)).toBe(true);
    expect(await escalation.locator('.settings-said').count()).toBe(1);
    await expectAccessible(page, 'a refused escalation save');
    // the edits stay after a refusal
    expect(await tiers.count()).toBe(2);
    await tiers.nth(1).getByLabel('Days late').fill('3');
    await tiers.nth(1).getByLabel('Auditor (read-only)').check();
    await tiers.nth(1).getByLabel('Copy the supervisor').uncheck();
    await escalation.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toBe('Late-request notices saved.');
    expect(await errorBanner().count()).toBe(0);
    // the result, in the group, has focus: the Save button was disabled while it saved
    await expect.poll(() => escalation.locator('.settings-said').evaluate(focusedInView)).toBe(true);
    const stored = await stack.graphql<{ listTenants: { items: { escalationChainJson: string }[] } }>(
      stack.mintToken('demo', 'checker', ['tenant-admin']),
      'query { listTenants { items { escalationChainJson } } }',
    );
    expect(JSON.parse(stored.data?.listTenants.items[0]?.escalationChainJson ?? '{}')).toEqual({
      v: 1,
      tiers: [
        { overdueDays: 0, roles: ['rao'], ccSupervisor: true },
        { overdueDays: 3, roles: ['rao', 'auditor'], ccSupervisor: false },
      ],
      repeatDays: 1,
    });
  });

  it('uploads a letterhead logo, shows it, and saves it with the letterhead', async () => {
    await openTab('Letterhead & portal');
    const letterhead = group('letterhead');
    await letterhead.getByLabel('Agency name').fill('Village of Demo');
    await letterhead.getByLabel('Upload letterhead logo').setInputFiles({ name: 'seal.png', mimeType: 'image/png', buffer: PNG });
    await expect.poll(notice).toBe('Logo uploaded — click Save to apply it to the letterhead.');
    const logo = letterhead.getByRole('img', { name: 'Current letterhead logo' });
    await expect.poll(() => logo.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(2);
    // a file that is not an image is refused before anything is sent
    await letterhead.getByLabel('Upload letterhead logo').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') });
    await expect.poll(() => errorBanner().innerText()).toContain('unsupported image type (PNG, JPEG, WebP, GIF, or SVG only)');
    await letterhead.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toBe('Letterhead saved.');
    await expectAccessible(page, 'the letterhead and portal tab');
    await settingsCard().screenshot({ path: join(results, 'admin-branding.png') });

    // the portal refuses a palette that is hard to read
    const portal = group('portal');
    await portal.getByLabel('Brand color').fill('#f0f0f0');
    await expect.poll(() => portal.getByRole('alert').first().innerText()).toContain('These colors are hard to read');
    await portal.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(() => errorBanner().innerText()).toContain('Portal palette fails accessibility (WCAG AA): Brand color is too light');
    await portal.getByRole('button', { name: 'Reset to default colors' }).click();
    await portal.getByLabel('Agency name (portal heading)').fill('Village of Demo Records');
    await portal.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toBe('Public portal saved.');
    expect(await page.locator('.settings-preview-title').innerText()).toBe('Village of Demo Records');
  });

  it('saves a request-form question, and a switch on the routing tab', async () => {
    await openTab('Request form');
    const intake = group('intake');
    expect(await intake.getByText('No extra questions — your form asks the standard ones only.').count()).toBe(1);
    await intake.getByRole('button', { name: 'Add a question' }).click();
    await intake.getByLabel('Question', { exact: true }).fill('Mailing address');
    await intake.getByLabel('Required format').selectOption({ label: 'Custom pattern (advanced)…' });
    expect(await intake.getByLabel('Custom pattern (regular expression)').count()).toBe(1);
    await expectAccessible(page, 'a new request-form question');
    await intake.getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toBe('Request form saved.');

    await openTab('Routing & review');
    await page.getByText('Departments can only see their own requests').click();
    await group('requestTree').getByRole('button', { name: 'Save (unsaved changes)' }).click();
    await expect.poll(notice).toBe('Departments saved.');
    expect(await page.getByRole('checkbox', { name: 'Departments can only see their own requests' }).isChecked()).toBe(true);
    await expectAccessible(page, 'the routing tab');
  });

  it('keeps an unsaved letterhead through a support-access grant, and asks before leaving the page', async () => {
    await openTab('Letterhead & portal');
    const agencyName = group('letterhead').getByLabel('Agency name');
    await agencyName.fill('Village of Demo — Records Office');
    await expect.poll(() => tab('Letterhead & portal (unsaved changes)').count()).toBe(1);

    // the grant reloads the whole controller: the current state it shows is read back from the service
    await openTab('Routing & review');
    const support = page.locator('.support-access');
    await support.getByRole('button', { name: 'Turn on support access' }).click();
    await expect.poll(() => support.getByRole('status').innerText()).toContain('Support access GRANTED');
    await expectAccessible(page, 'support access granted with a letterhead edit unsaved');

    expect(await tab('Letterhead & portal (unsaved changes)').count()).toBe(1);
    await openTab('Letterhead & portal (unsaved changes)');
    expect(await agencyName.inputValue()).toBe('Village of Demo — Records Office');
    expect(await group('letterhead').getByRole('button', { name: 'Save (unsaved changes)' }).count()).toBe(1);

    // signing out from the user menu leaves the page too: it asks, and cancel keeps the edit
    const questions: string[] = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    await page.locator('.usermenu-trigger').click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await expect.poll(() => questions).toEqual(['You have unsaved settings changes. Leave this page and discard them?']);
    expect(await agencyName.inputValue()).toBe('Village of Demo — Records Office');
    questions.length = 0;

    // another page of the app: cancel stays with the edit, confirm leaves
    const leave = () => page.getByRole('navigation', { name: 'Primary' }).getByRole('link', { name: 'Requests', exact: true }).click();
    page.once('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    await leave();
    await expect.poll(() => questions).toEqual(['You have unsaved settings changes. Leave this page and discard them?']);
    expect(new URL(page.url()).pathname).toBe('/admin');
    expect(await agencyName.inputValue()).toBe('Village of Demo — Records Office');
    page.once('dialog', (d) => void d.accept());
    await leave();
    await expect.poll(() => new URL(page.url()).pathname).toBe('/log');
    // the address changes before the settings page has gone; going back before then would
    // still be a move away from its unsaved edits
    await page.getByRole('heading', { name: 'All requests', level: 1 }).waitFor();
    expect(await settingsCard().count()).toBe(0);

    // back again, the stored letterhead and nothing unsaved
    await page.goBack();
    await settingsCard().waitFor();
    expect(await tab(/unsaved changes/).count()).toBe(0);
    const off = page.locator('.support-access');
    await openTab('Routing & review');
    await off.getByRole('button', { name: 'Turn off support access now' }).click();
    await expect.poll(() => off.getByRole('status').innerText()).toContain('Support access is OFF');
  });

  it('is "Not found" for a records officer', async () => {
    await signOutThroughUserMenu(page);
    await signInThroughAuthenticator(page, `${stack.url}/admin`, 'rao@demo.example', PASSWORD);
    await expect.poll(() => page.getByRole('heading', { level: 1 }).innerText()).toBe('Not found');
    expect(await page.locator('.settings-card').count()).toBe(0);
  });
});
