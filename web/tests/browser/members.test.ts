// People and devices in Chromium against a started service: an invitation found in the
// outbox, suspend and reactivate, the notification switches, a device renamed and signed
// out, away coverage added and removed, and a records-officer hand-off.
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { chooseAdminSection } from './adminRail';
import { expectAccessible } from './axe';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

let stack: ServiceStack;
let page: Page;

const shots = join(web, 'test-results', 'members');
const snap = (name: string) => page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });

const outbox = () => {
  const dir = join(stack.dataDir, 'outbox');
  return existsSync(dir) ? readdirSync(dir).map((f) => readFileSync(join(dir, f), 'utf8')) : [];
};
const notice = () => page.locator('.admin-section > .banner-ok').first();
/** What a member's row change answered, said in the row under it. */
const rowSaid = () => page.locator('tr.am-said-row .banner');
const error = () => page.getByRole('alert').filter({ hasText: 'Something went wrong' });
const row = (table: string, text: string) =>
  page
    .getByRole('table', { name: table })
    .getByRole('row')
    .filter({ has: page.getByText(text, { exact: true }) });

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'members',
    demo: { sampleRequests: false },
  });
  mkdirSync(shots, { recursive: true });
  stack.insertRow('Device', {
    label: 'Front desk',
    registeredBy: 'system',
    installScope: 'machine',
    distinctUsersSeen: 2,
    lastSeen: '2026-12-01T10:00:00.000Z',
    revoked: false,
  });
  stack.insertRow('Device', { label: 'Clerk laptop', installScope: 'user', distinctUsersSeen: 1, lastSeen: '2026-11-01T10:00:00.000Z', revoked: false });
  stack.insertRow('Request', {
    displayId: 'REQ-2026-0101',
    status: 'intake',
    requesterName: 'Pat Doe',
    arrivalAt: '2026-01-05T16:00:00.000Z',
    initialResponseDue: '2026-01-12',
  });
  page = await stack.browser.context.newPage();
  page.on('dialog', (dialog) => void dialog.accept());
  await signInThroughAuthenticator(page, `${stack.url}/admin`, 'tenant-admin@demo.example', PASSWORD);
  const guide = page.getByRole('button', { name: 'Got it' });
  if (await guide.isVisible()) await guide.click();
  await chooseAdminSection(page, 'Users & roles');
  await row('Users', 'rao@demo.example').waitFor();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('users', () => {
  it('invites a user whose temporary password is in the outbox, and re-sends it', async () => {
    await chooseAdminSection(page, 'Users & roles');
    await expectAccessible(page, 'the users section');
    await page.getByRole('button', { name: 'Invite a user' }).click();
    const panel = page.getByRole('region', { name: 'Invite a user' });
    await panel.getByLabel('Email').fill('  new.reviewer@demo.example ');
    await panel.getByLabel('Display name').fill('Robin Park');
    await panel.getByRole('checkbox', { name: /Reviewer/ }).check();
    await panel.getByRole('checkbox', { name: /Police Department/ }).check();
    await expectAccessible(page, 'the invitation panel');
    await panel.getByRole('button', { name: 'Send invitation' }).click();
    await expect
      .poll(() => notice().innerText())
      .toBe('Invited new.reviewer@demo.example — we e-mailed them a temporary password (valid 7 days). They appear as "invited" until first sign-in.');
    const invited = row('Users', 'new.reviewer@demo.example');
    expect((await invited.innerText()).replace(/\s+/g, ' ')).toContain(
      'Robin Park · new.reviewer@demo.example Records Access Officer, Reviewer Police Department Invited — not signed in yet',
    );
    // the form starts over
    expect(await panel.getByLabel('Email').inputValue()).toBe('');
    expect(await panel.getByRole('checkbox', { name: /Reviewer/ }).isChecked()).toBe(false);

    const mails = outbox().filter((m) => m.includes('new.reviewer@demo.example'));
    expect(mails).toHaveLength(1);
    expect(mails[0]).toMatch(/Temporary password: [A-Za-z0-9_-]{12,}/);

    // asking again reports the pending invitation and sends nothing
    await panel.getByLabel('Email').fill('new.reviewer@demo.example');
    await panel.getByRole('button', { name: 'Send invitation' }).click();
    await expect.poll(() => notice().innerText()).toContain('already has a pending invitation');
    expect(outbox().filter((m) => m.includes('new.reviewer@demo.example'))).toHaveLength(1);

    await invited.getByRole('button', { name: 'Resend invite' }).click();
    await expect.poll(() => rowSaid().innerText()).toBe('Re-sent the temporary password to new.reviewer@demo.example — valid 7 days from now.');
    expect(outbox().filter((m) => m.includes('new.reviewer@demo.example'))).toHaveLength(2);
    await page.getByRole('button', { name: 'Close invite' }).click();
  });

  it('deactivates and reactivates a member, and flips their notification switches', async () => {
    await chooseAdminSection(page, 'Users & roles');
    const clerk = row('Users', 'intake-clerk@demo.example');
    await clerk.getByRole('button', { name: 'Deactivate' }).click();
    await expect.poll(() => clerk.innerText()).toContain('Signed out');
    // the Deactivate button is gone: the result, under the member's row, has focus
    await expect.poll(() => rowSaid().evaluate((el) => el === document.activeElement && el.textContent)).toBe('Signed out intake-clerk@demo.example.');
    expect(await rowSaid().evaluate((el) => el.closest('tr')?.previousElementSibling?.textContent?.includes('intake-clerk@demo.example'))).toBe(true);
    await expectAccessible(page, 'a member signed out');
    await clerk.getByRole('button', { name: 'Reactivate' }).click();
    await expect.poll(() => clerk.innerText()).toContain('Active');

    const email = clerk.getByRole('checkbox', { name: 'Email notifications' });
    const digest = clerk.getByRole('checkbox', { name: 'Daily morning digest' });
    expect(await email.isChecked()).toBe(true);
    expect(await digest.isChecked()).toBe(false);
    await email.click({ force: true });
    await expect.poll(() => email.isChecked()).toBe(false);
    await digest.click({ force: true });
    await expect.poll(() => digest.isChecked()).toBe(true);
    // the signed-in administrator's own row offers nothing
    expect(await row('Users', 'tenant-admin@demo.example').getByRole('button').count()).toBe(0);
  });
});

describe('devices', () => {
  it('lists this browser from its sign-in, tags the shared computer, renames one device and signs another out', async () => {
    await chooseAdminSection(page, 'Devices');
    // the administrator's own sign-in registered this browser
    await expect.poll(() => row('Devices', 'Chrome on Linux').innerText(), { timeout: 60_000 }).toContain('Active');
    const desk = row('Devices', 'Front desk');
    expect(await desk.innerText()).toContain('Shared computer');
    expect(await row('Devices', 'Clerk laptop').innerText()).not.toContain('Shared computer');
    await desk.getByRole('button', { name: 'Rename' }).click();
    const field = page.getByRole('textbox', { name: 'Device name' });
    await field.fill('  Lobby kiosk ');
    await field.press('Enter');
    await row('Devices', 'Lobby kiosk').waitFor();

    const laptop = row('Devices', 'Clerk laptop');
    await laptop.getByRole('button', { name: 'Sign out' }).click();
    // said under the device's row, and focused: its Sign out button is gone
    await expect
      .poll(() => rowSaid().evaluate((el) => el === document.activeElement && el.textContent))
      .toBe('Revoked "Clerk laptop". Its refresh family dies at the next rotation.');
    await expect.poll(() => laptop.innerText()).toContain('Signed out');
    expect(await laptop.getByRole('button').count()).toBe(0);
    // signed-out devices sort last
    expect(await page.getByRole('table', { name: 'Devices' }).locator('tbody tr').last().innerText()).toContain('Clerk laptop');
    await expectAccessible(page, 'the devices table with a signed-out device');
  });
});

describe('coverage', () => {
  it('adds away coverage, refuses a rule with itself, and removes it', async () => {
    await chooseAdminSection(page, 'Coverage');
    const card = page.getByRole('region', { name: "Cover someone while they're away" });
    expect(await card.innerText()).toContain('No coverage set');
    await card.getByLabel('Away').selectOption({ label: 'Dana Whitfield (rao@demo.example)' });
    await card.getByLabel('Covered by').selectOption({ label: 'Priya Raman (reviewer@demo.example)' });
    await card.getByLabel('From', { exact: true }).fill('2026-03-01');
    await card.getByLabel('To', { exact: true }).fill('2026-02-01');
    await card.getByRole('button', { name: 'Add coverage' }).click();
    await expect.poll(() => error().innerText()).toContain('coverage end precedes start');
    // said under the form, below the rules, and focused
    expect(await error().evaluate((el) => el.previousElementSibling?.tagName)).toBe('FORM');
    await expect.poll(() => error().evaluate((el) => el === document.activeElement)).toBe(true);
    await card.getByLabel('To', { exact: true }).fill('2099-03-10');
    await card.getByRole('button', { name: 'Add coverage' }).click();
    const rules = card.getByRole('list', { name: 'Coverage rules' });
    await expect.poll(() => rules.innerText()).toContain('Dana Whitfield (rao@demo.example) → Priya Raman (reviewer@demo.example) · 2026-03-01 to 2099-03-10');
    expect(await card.getByLabel('Away').inputValue()).toBe('');
    // the emptied form's button is disabled: its result has focus
    await expect
      .poll(() =>
        card
          .getByRole('status')
          .filter({ hasText: 'Coverage added.' })
          .evaluate((el) => el === document.activeElement),
      )
      .toBe(true);
    await snap('coverage');
    await expectAccessible(page, 'a coverage rule');
    await rules.getByRole('button', { name: 'remove' }).click();
    await expect.poll(() => card.innerText()).toContain('No coverage set');
  });
});

describe('turnover', () => {
  const card = () => page.getByRole('region', { name: 'Hand off to a new Records Access Officer' });

  it('stops before retiring anyone when the successor is a deactivated member', async () => {
    await chooseAdminSection(page, 'Users & roles');
    await row('Users', 'supervisor@demo.example').getByRole('button', { name: 'Deactivate' }).click();
    await expect.poll(() => row('Users', 'supervisor@demo.example').innerText()).toContain('Signed out');
    await chooseAdminSection(page, 'Turnover');
    await card().getByLabel('Person leaving').selectOption({ label: 'Dana Whitfield (rao@demo.example)' });
    await card().getByLabel('Successor email').fill('supervisor@demo.example');
    await card().getByRole('button', { name: 'Hand off' }).click();
    await expect
      .poll(() => error().innerText())
      .toContain(
        'supervisor@demo.example is a deactivated member — turnover did not retire rao@demo.example. Reactivate supervisor@demo.example (or its role) in the Users table first, or choose a different successor.',
      );
    await chooseAdminSection(page, 'Users & roles');
    expect(await row('Users', 'rao@demo.example').innerText()).toContain('Active');
  });

  it('invites the successor, then retires the person leaving', async () => {
    await chooseAdminSection(page, 'Turnover');
    expect(await card().getByRole('table', { name: 'Open requests and deadlines' }).innerText()).toMatch(
      /REQ-2026-0101\s+Request\s+Pat Doe\s+2026-01-12\s+OVERDUE/,
    );
    await card().getByLabel('Person leaving').selectOption({ label: 'Dana Whitfield (rao@demo.example)' });
    await card().getByLabel('Successor email').fill('next.rao@demo.example');
    await card().getByLabel('Successor name').fill('Jo Next');
    await card().getByRole('button', { name: 'Hand off' }).click();
    await expect
      .poll(() => notice().innerText())
      .toBe(
        'RAO turnover complete: deactivated rao@demo.example; invited next.rao@demo.example as Records Access Officer (we e-mailed them a temporary password). The successor sees the 1 open item below on their dashboard at first sign-in.',
      );
    expect(outbox().some((m) => m.includes('next.rao@demo.example'))).toBe(true);
    await snap('turnover');
    await expectAccessible(page, 'the turnover card after a hand-off');
    await chooseAdminSection(page, 'Users & roles');
    await row('Users', 'rao@demo.example').waitFor();
    expect(await row('Users', 'rao@demo.example').innerText()).toContain('Signed out');
    expect(await row('Users', 'next.rao@demo.example').innerText()).toContain('Invited — not signed in yet');
  });
});
