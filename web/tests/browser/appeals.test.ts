// Appeals in Chromium against a started service: two appeals logged on one day from the
// request page keep two clock cycles; an overturn on the appeals page reopens the named
// files for review and puts the corrected response on the clock; the Committee copies
// and an outside reviewer's link; and a new appeal reaching the appeals officer's desk.
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { instantToZonedTime, zonedTimeToInstant } from '../../deadlines/timeZones';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { emitShellEvent, FAKE_SHELL, shellCalls, startAcks } from './fakeShell';
import { seedRequest } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const ZONE = 'America/New_York';
const results = join(web, 'test-results');

let stack: ServiceStack;
let url = '';

interface StoredClock {
  clockEventsJson: string;
  clockStateJson: string;
}
async function readBack<T>(query: string): Promise<T> {
  const answer = await stack.graphql<T>(stack.mintToken('demo', 'ann-auditor', ['auditor']), query);
  expect(answer.errors).toBeUndefined();
  return answer.data as T;
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'appeals',
    demo: { sampleRequests: false },
  });
  ({ url } = stack);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const panel = (page: Page) => page.locator('#rd-appeal');
const card = (page: Page, appealId: string) => page.locator(`#appeal-${appealId}`);

async function recordAppeal(page: Page, ground: string, basis: string) {
  await panel(page)
    .getByRole('button', { name: /^Record (another )?appeal received…$/ })
    .click();
  await panel(page).getByLabel('Contests').selectOption({ label: ground });
  await panel(page).getByLabel("Basis (the appeal's own words)").fill(basis);
  await panel(page).getByRole('button', { name: 'Record appeal' }).click();
}

describe('appeals against the service', () => {
  it('keeps two appeals of one day apart, and an overturn reopens the named files and sets the corrected response due', async () => {
    const today = instantToZonedTime(new Date().toISOString(), ZONE).date;
    const { id } = seedRequest(stack, {
      displayId: 'REQ-2026-0301',
      status: 'responded',
      requesterName: 'Pat Doe',
      sourceText: 'Body-camera footage from the March 3 stop.',
      arrival: { date: today, minutes: 600, utc: zonedTimeToInstant(today, 600, ZONE) },
    });
    const withheld = stack.insertRow('FileNode', { requestId: id, name: 'bodycam.mp4', state: 'withheld', exemptions: ['87(2)(e)'], decidedBy: 'user:rev' });
    stack.insertRow('Membership', { userId: 'rev', displayName: 'Rae Reviewer', email: 'rae.reviewer@demo.example', roles: ['reviewer'], status: 'active' });
    const cleared = stack.insertRow('FileNode', { requestId: id, name: 'report.pdf', state: 'cleared' });
    const blackout = stack.insertRow('FileNode', { requestId: id, name: 'notes.pdf', state: 'needs_redaction' });
    stack.insertRow('FileNode', { requestId: id, name: 'late-upload.pdf', state: 'internal_pending_review' });

    const page = await stack.browser.context.newPage();
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    await signInThroughAuthenticator(page, `${url}/requests/${id}`, 'rao@demo.example', PASSWORD);
    await panel(page).locator('h2').waitFor();

    // a fresh request: nothing appealable yet, and a cleared date is refused before any write
    await panel(page).getByRole('button', { name: 'Record appeal received…' }).click();
    await expect.poll(() => panel(page).getByLabel('Received').inputValue()).toBe(today);
    await expect.poll(() => panel(page).getByText('Nothing on this request looks appealable yet').count()).toBe(1);
    await expectAccessible(page, 'the appeal form');
    await panel(page).screenshot({ path: join(results, 'appeal-panel-form.png') });
    await panel(page).getByLabel('Received').fill('');
    await panel(page).getByRole('button', { name: 'Record appeal' }).click();
    await page.getByText('A received date is required (YYYY-MM-DD).').waitFor();
    await panel(page).getByRole('button', { name: 'Cancel' }).click();
    expect((await readBack<{ listAppeals: { items: unknown[] } }>('{ listAppeals { items { id } } }')).listAppeals.items).toEqual([]);

    await recordAppeal(page, 'Fees', 'The fee was never explained.');
    await panel(page).getByText(`Appeal 1: received ${today}, contests fees — received`).waitFor();
    await recordAppeal(page, 'Denial', 'The footage is not exempt.');
    await panel(page).getByText(`Appeal 2: received ${today}, contests denial — received`).waitFor();

    const appeals = (await readBack<{ listAppeals: { items: { id: string; contested: string }[] } }>('{ listAppeals { items { id contested } } }')).listAppeals
      .items;
    const denialAppeal = appeals.find((a) => a.contested === 'denial')?.id ?? '';
    const feesAppeal = appeals.find((a) => a.contested === 'fees')?.id ?? '';
    const clockOf = async () => {
      const row = (
        await readBack<{ getRequest: StoredClock & { appealed: boolean } }>(`{ getRequest(id: "${id}") { appealed clockEventsJson clockStateJson } }`)
      ).getRequest;
      return {
        appealed: row.appealed,
        events: JSON.parse(row.clockEventsJson) as { type: string; appealId?: string }[],
        state: JSON.parse(row.clockStateJson) as { appealCycles?: { open: boolean }[]; correctedResponseDue?: { date: string } },
      };
    };
    const logged = await clockOf();
    expect(logged.appealed).toBe(true);
    expect(logged.events.map((e) => [e.type, e.appealId])).toEqual([
      ['appeal-received', feesAppeal],
      ['appeal-received', denialAppeal],
    ]);
    expect(logged.state.appealCycles?.map((c) => c.open)).toEqual([true, true]);

    // the appeals page: both open, with the record the officer decides on
    await page.goto(`${url}/appeals`);
    await page.getByRole('heading', { name: 'Open — decisions due (2)' }).waitFor();
    const denialCard = card(page, denialAppeal);
    await denialCard.getByRole('cell', { name: '87(2)(e)' }).waitFor();
    await denialCard.getByText('⚠ 1 file still pending review').waitFor();
    // who decided, by name, and each decision in words, never an id or a stored state name
    const decisions = denialCard.getByRole('table', { name: 'Records and decisions' });
    expect(await decisions.getByRole('row', { name: /bodycam\.mp4/ }).innerText()).toMatch(/Withheld.*87\(2\)\(e\).*Rae Reviewer/s);
    expect(await decisions.innerText()).not.toMatch(/[a-z]+_[a-z]+|user:/);
    await expectAccessible(page, 'the appeals page with two open appeals');
    await page.screenshot({ path: join(results, 'appeals-open.png'), fullPage: true });

    // a decision without its date is refused before anything is written
    await denialCard.getByRole('button', { name: 'Make a decision…' }).click();
    await expect.poll(() => denialCard.getByLabel('Decision date').inputValue()).toBe(today);
    await denialCard.getByRole('combobox', { name: /^Your decision/ }).selectOption({ label: 'Overturn — release the records' });
    await denialCard.getByText("You're agreeing to release records.").waitFor();
    await denialCard.getByLabel('Explain your decision (required by law)').fill('The footage shows a public street; §87(2)(e) does not reach it.');
    await denialCard.getByLabel('Decision date').fill('');
    await denialCard.getByRole('button', { name: 'Make a decision', exact: true }).click();
    // the refusal is said in the card, under its form, and takes focus
    const refusal = denialCard.getByRole('alert').filter({ hasText: 'A decision date is required.' });
    await refusal.waitFor();
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top < innerHeight)).toBe(true);
    expect(await page.getByRole('alert').count()).toBe(1);
    await expectAccessible(page, 'a refused appeal decision');
    expect((await clockOf()).events).toHaveLength(2);

    await denialCard.getByLabel('Decision date').fill(today);
    await denialCard.getByRole('button', { name: 'Make a decision', exact: true }).click();
    await page.getByRole('heading', { name: 'Decided (1)' }).waitFor();
    // the card moved to the decided list: its result is said there and has focus, not the page
    const said = denialCard.getByRole('status').filter({ hasText: 'Decision recorded.' });
    await said.waitFor();
    await expect.poll(() => said.evaluate((el) => el === document.activeElement)).toBe(true);
    await denialCard.getByText('2 files were reopened for re-review: bodycam.mp4, report.pdf. Re-decide them, then assemble the corrected release.').waitFor();
    expect(await denialCard.getByRole('link', { name: 'Open the request to finish the corrected release' }).getAttribute('href')).toBe(
      `/requests/${id}#rd-release`,
    );
    await denialCard.screenshot({ path: join(results, 'appeal-decided.png') });

    const files = (
      await readBack<{ listFileNodes: { items: { id: string; state: string; reopenedByAppealId: string | null }[] } }>(
        `{ listFileNodes(filter: { requestId: { eq: "${id}" } }) { items { id state reopenedByAppealId } } }`,
      )
    ).listFileNodes.items;
    const byId = new Map(files.map((f) => [f.id, f]));
    expect(byId.get(withheld)).toMatchObject({ state: 'internal_pending_review', reopenedByAppealId: denialAppeal });
    expect(byId.get(cleared)).toMatchObject({ state: 'internal_pending_review', reopenedByAppealId: denialAppeal });
    expect(byId.get(blackout)).toMatchObject({ state: 'needs_redaction', reopenedByAppealId: null });
    const overturned = await clockOf();
    expect(overturned.state.appealCycles?.map((c) => c.open)).toEqual([true, false]);
    expect(overturned.state.correctedResponseDue?.date).toMatch(/^\d{4}-\d{2}-\d{2}$/);

    // the other appeal, decided the same day, gets a determination of its own
    const feesCard = card(page, feesAppeal);
    await feesCard.getByRole('button', { name: 'Make a decision…' }).click();
    await feesCard.getByRole('combobox', { name: /^Your decision/ }).selectOption({ label: 'Keep the denial' });
    await feesCard.getByLabel('Explain your decision (required by law)').fill('The fee follows the posted schedule.');
    await feesCard.getByRole('button', { name: 'Make a decision', exact: true }).click();
    await page.getByRole('heading', { name: 'Decided (2)' }).waitFor();
    const bothDecided = await clockOf();
    expect(bothDecided.events.filter((e) => e.type === 'appeal-determined').map((e) => e.appealId)).toEqual([denialAppeal, feesAppeal]);
    expect(bothDecided.state.appealCycles?.map((c) => c.open)).toEqual([false, false]);

    // the request page shows the decisions on its clock
    await page.goto(`${url}/requests/${id}#rd-release`);
    await expect
      .poll(() => page.locator('#rd-events tbody tr').allInnerTexts(), { timeout: 60_000 })
      .toEqual([
        expect.stringContaining('Appeal received'),
        expect.stringContaining('Appeal received'),
        expect.stringContaining('Appeal decided'),
        expect.stringContaining('Appeal decided'),
      ]);
    expect(crashes).toEqual([]);
    await page.close();
  });

  it('keeps the Committee checklist and revokes an outside reviewer link', async () => {
    const today = instantToZonedTime(new Date().toISOString(), ZONE).date;
    const { id } = seedRequest(stack, {
      displayId: 'REQ-2026-0302',
      status: 'responded',
      sourceText: 'Payroll records for 2025.',
      arrival: { date: '2026-01-05', minutes: 600, utc: '2026-01-05T15:00:00.000Z' },
    });
    const appealId = stack.insertRow('Appeal', { requestId: id, contested: 'format', receivedAt: '2026-01-20', status: 'received' });
    stack.insertRow('MagicLinkSession', { appealId, email: 'counsel@example.org', status: 'issued' });
    stack.insertRow('MagicLinkSession', { appealId, email: 'old@example.org', status: 'revoked' });

    const page = await stack.browser.context.newPage();
    await page.goto(`${url}/appeals/${appealId}`);
    const c = card(page, appealId);
    await c.getByText('☐ appeal copy not sent').waitFor();
    const mail = await c.getByRole('link', { name: 'Write the email' }).getAttribute('href');
    expect(decodeURIComponent(mail ?? '')).toContain('subject=FOIL §89(4)(a) appeal copy — REQ-2026-0302');
    expect(await c.getByText('old@example.org').count()).toBe(0);

    await c.getByRole('button', { name: 'Mark as sent' }).click();
    await c.getByText(`✓ appeal copy sent ${today}`).waitFor();
    let asked = '';
    page.once('dialog', (d) => {
      asked = d.message();
      void d.accept();
    });
    await c.getByRole('button', { name: 'Undo / mark not sent' }).click();
    await c.getByText('☐ appeal copy not sent').waitFor();
    expect(asked).toContain('Mark the appeal copy to the Committee on Open Government as NOT sent?');

    await c.getByText('counsel@example.org · sent').waitFor();
    await expectAccessible(page, 'an appeal with a reviewer link');
    page.once('dialog', (d) => void d.accept());
    await c.getByRole('button', { name: 'Revoke' }).click();
    await expect.poll(() => c.getByText('counsel@example.org · sent').count()).toBe(0);
    // the revoked link left the list: its result, in its place, has focus
    const revoked = c.getByRole('status').filter({ hasText: 'The link for counsel@example.org is revoked.' });
    await revoked.waitFor();
    await expect.poll(() => revoked.evaluate((el) => el === document.activeElement)).toBe(true);
    const links = (
      await readBack<{ listMagicLinkSessions: { items: { email: string; status: string }[] } }>('{ listMagicLinkSessions { items { email status } } }')
    ).listMagicLinkSessions.items;
    expect(links.find((l) => l.email === 'counsel@example.org')?.status).toBe('revoked');
    await page.close();
  });

  it('tells the appeals officer of a new appeal, opening the appeal on the appeals page', async () => {
    const { id } = seedRequest(stack, {
      displayId: 'REQ-2026-0303',
      status: 'responded',
      sourceText: 'Council minutes.',
      arrival: { date: '2026-02-02', minutes: 600, utc: '2026-02-02T15:00:00.000Z' },
    });
    // the officer's own browser, so the records officer's session stays apart
    const officer = await stack.anotherBrowser();
    const page = await officer.context.newPage();
    await page.addInitScript(FAKE_SHELL);
    await signInThroughAuthenticator(page, `${url}/appeals`, 'appeals-officer@demo.example', PASSWORD);
    await page.getByRole('heading', { name: 'Appeals', level: 1 }).waitFor();
    await expect.poll(() => startAcks(page), { timeout: 60_000 }).toBeGreaterThan(0);

    const created = await stack.graphql<{ createAppeal: { id: string } }>(
      stack.mintToken('demo', 'rae-rao', ['rao']),
      'mutation ($in: CreateAppealInput!) { createAppeal(input: $in) { id } }',
      { in: { tenantId: 'demo', requestId: id, contested: 'denial', receivedAt: '2026-02-20', status: 'received' } },
    );
    expect(created.errors).toBeUndefined();
    const appealId = created.data?.createAppeal.id ?? '';
    await expect.poll(async () => (await shellCalls(page, 'shell_notify')).length, { timeout: 60_000 }).toBe(1);
    const [toast] = await shellCalls(page, 'shell_notify');
    expect(toast?.args['title']).toBe('Appeal received');
    expect(toast?.args['deepLink']).toBe(`/appeals/${appealId}`);
    // the toast's link, as the shell hands it back when the toast is clicked, reaches the appeal
    expect(await emitShellEvent(page, 'shell://deep-link', `/appeals/${appealId}`)).toBeGreaterThan(0);
    await page.waitForURL(`**/appeals/${appealId}`);
    await card(page, appealId).getByRole('button', { name: 'Make a decision…' }).waitFor();

    // a decided appeal's card starts closed; its own address opens it and brings it into view
    const decided = stack.insertRow('Appeal', {
      requestId: id,
      contested: 'fees',
      receivedAt: '2026-02-03',
      status: 'determined',
      determinationKind: 'affirmed',
      determinationReason: 'The fee followed the schedule.',
      determinedAt: '2026-02-10',
    });
    // enough open appeals above it that it starts out of view
    for (let i = 0; i < 6; i += 1) stack.insertRow('Appeal', { requestId: id, contested: 'format', receivedAt: '2026-02-04', status: 'received' });
    // a remanded appeal is the service's to send back: no decision form is offered for it
    const remanded = stack.insertRow('Appeal', { requestId: id, contested: 'denial', receivedAt: '2026-02-05', status: 'remanded' });
    await page.goto(`${url}/appeals`);
    await card(page, remanded).getByText('Sent back for another look — this appeal is not waiting for a decision').waitFor();
    expect(
      await card(page, remanded)
        .getByRole('button', { name: /^Make a decision/ })
        .count(),
    ).toBe(0);
    const reason = card(page, decided).getByText('The fee followed the schedule.', { exact: false });
    expect(await reason.isVisible()).toBe(false);
    await page.goto(`${url}/appeals/${decided}`);
    await reason.waitFor();
    await expect.poll(() => reason.isVisible()).toBe(true);
    await expect
      .poll(() =>
        card(page, decided).evaluate((el) => {
          const box = el.getBoundingClientRect();
          return box.top >= 0 && box.top < window.innerHeight;
        }),
      )
      .toBe(true);
    expect(await page.getByRole('heading', { name: 'Appeals', level: 1 }).count()).toBe(1);
    await expectAccessible(page, "an appeals officer's deep link");
    await officer.close();
  });
});
