// Today, the compliance scorecard and the annual report in Chromium against a started
// service: a seeded agency's lights, money and departments; the scorecard and its
// activity spreadsheet; the annual report printed to PDF.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { exemptionParagraph } from '../../letters/letterPack';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { downloadedText } from './chromium';
import { demoDay, signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

let stack: ServiceStack;
let page: Page;

const shift = demoDay;
const instant = (days: number) => `${shift(days)}T16:00:00.000Z`;

const ids: Record<string, string> = {};
const lines = (...l: [string, number][]) =>
  JSON.stringify(l.map(([kind, amountCents]) => ({ kind, label: kind, quantity: 1, unitCents: amountCents, amountCents })));

function seed(me: string, depts: Map<string, string>) {
  ids.late = stack.insertRow('Request', {
    displayId: 'REQ-2026-0101',
    status: 'intake',
    requesterName: 'Pat Doe',
    arrivalAt: instant(-40),
    initialResponseDue: shift(-3),
    assignedRao: me,
  });
  ids.soon = stack.insertRow('Request', {
    displayId: 'REQ-2026-0102',
    status: 'routed',
    requesterName: 'Lee Kim',
    arrivalAt: instant(-10),
    initialResponseDue: shift(1),
    assignedRao: me,
  });
  ids.theirs = stack.insertRow('Request', {
    displayId: 'REQ-2026-0103',
    status: 'assembling',
    arrivalAt: instant(-5),
    substantiveResponseDue: shift(40),
    assignedRao: 'someone-else',
  });
  ids.otherOfficer = stack.insertRow('Membership', { userId: 'someone-else', email: 'someone.else@demo.example', roles: ['rao'], status: 'active' });
  // closed in time, with an appeal awaiting decision
  ids.appealed = stack.insertRow('Request', {
    displayId: 'REQ-2026-0104',
    status: 'closed',
    requesterName: 'Sam Roe',
    arrivalAt: instant(-60),
    appealed: true,
    assignedRao: me,
    clockEventsJson: JSON.stringify([
      { type: 'denial', date: shift(-55) },
      { type: 'appeal-received', date: shift(-3) },
    ]),
    clockStateJson: JSON.stringify({
      clockState: 'satisfied',
      releaseHeld: false,
      newClockFromResubmission: false,
      appealCycles: [{ receivedDate: shift(-3), determinationDue: { date: shift(10), rules: [] }, open: true }],
      appealDeterminationDue: { date: shift(10), rules: [] },
    }),
  });
  // closed late: the constructive denial came before the grant
  ids.lateClosed = stack.insertRow('Request', {
    displayId: 'REQ-2026-0105',
    status: 'closed',
    requesterName: 'Ann Lee',
    arrivalAt: instant(-50),
    clockEventsJson: JSON.stringify([{ type: 'grant', date: shift(-20) }]),
    clockStateJson: JSON.stringify({ clockState: 'satisfied', constructiveDenial: { occurs: true, date: shift(-30), rule: 'R-501' } }),
  });
  stack.insertRow('Appeal', { requestId: ids.appealed, status: 'received', contested: 'denial', receivedAt: shift(-3) });
  ids.reversedAppeal = stack.insertRow('Appeal', {
    requestId: ids.lateClosed,
    status: 'determined',
    determinationKind: 'reversed',
    contested: 'fees',
    receivedAt: shift(-25),
    determinedAt: shift(-22),
  });
  // a file withheld under (b) and the partial release citing (b) for it: one withholding
  stack.insertRow('FileNode', { requestId: ids.appealed, state: 'withheld', exemptions: ['87-2-b-privacy', '87-2-e-law-enforcement'], name: 'memo.pdf' });
  const cites = (...refs: string[]) => `Dear Sam,\n\n${refs.map((r) => exemptionParagraph(r)?.body ?? '').join('\n\n')}\n\nSincerely,`;
  stack.insertRow('Letter', {
    requestId: ids.appealed,
    kind: 'partial-grant',
    deliveryState: 'sent',
    sentAt: instant(-56),
    subject: 'Partial release',
    body: cites('exemption-87-2-b'),
  });
  // a denial citing (g) and (b), reversed on appeal and its records then sent: nothing stands
  stack.insertRow('Letter', {
    requestId: ids.lateClosed,
    kind: 'denial',
    deliveryState: 'sent',
    sentAt: instant(-45),
    subject: 'Denial',
    body: cites('exemption-87-2-g', 'exemption-87-2-b'),
  });
  stack.insertRow('FileNode', { requestId: ids.lateClosed, state: 'cleared', name: 'notes.pdf' });
  stack.insertRow('ReleasePackage', { requestId: ids.lateClosed, status: 'sent', fileCount: 1, sentAt: instant(-21) });

  stack.insertRow('Fee', { requestId: ids.late, status: 'pending', amountCents: 1250, lineItemsJson: lines(['paper_copies', 1250]) });
  stack.insertRow('Fee', { requestId: ids.soon, status: 'demanded', amountCents: 500, lineItemsJson: lines(['postage', 500]) });
  stack.insertRow('Fee', { requestId: ids.lateClosed, status: 'paid', amountCents: 1000, lineItemsJson: lines(['labor', 1000]) });
  stack.insertRow('Fee', { requestId: ids.appealed, status: 'waived', amountCents: 0, lineItemsJson: lines(['labor', 0]) });

  ids.woPolice = stack.insertRow('WorkOrder', { requestId: ids.late, deptId: depts.get('police'), sequence: 1, status: 'in_progress', internalDue: shift(-1) });
  stack.insertRow('WorkOrder', { requestId: ids.soon, deptId: depts.get('police'), sequence: 1, status: 'routed', internalDue: shift(6) });
  ids.woClerk = stack.insertRow('WorkOrder', {
    requestId: ids.lateClosed,
    deptId: depts.get('clerk'),
    sequence: 1,
    status: 'returned',
    internalDue: shift(-35),
  });
  stack.insertRow('Event', {
    type: 'workorder.transitioned',
    occurredAt: instant(-36),
    requestId: ids.lateClosed,
    workOrderId: ids.woClerk,
    actor: 'system',
    payloadJson: JSON.stringify({ from: 'in_progress', to: 'returned' }),
  });
  stack.insertRow('Event', {
    type: 'note.added',
    occurredAt: instant(-2),
    requestId: ids.late,
    actor: 'system',
    payloadJson: JSON.stringify({ text: 'one, two' }),
  });
  ids.reviewerLink = stack.insertRow('MagicLinkSession', { appealId: ids.reversedAppeal, email: 'counsel@law.example', status: 'bound' });
  stack.insertRow('Event', {
    type: 'appeal.determined',
    occurredAt: instant(-22),
    requestId: ids.lateClosed,
    appealId: ids.reversedAppeal,
    actor: `api-key:magic-link:${ids.reviewerLink}`,
  });
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'reports',
    demo: { sampleRequests: false },
  });
  page = await signedInPage(stack, 'rao', '/dashboard');
  const guide = page.getByRole('button', { name: 'Got it' });
  if (await guide.isVisible()) await guide.click();
  // the signed-in user's name, as the page reads it, owns the "Mine" rows
  const me = await page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.endsWith('.LastAuthUser'));
    return key === undefined ? '' : (localStorage.getItem(key) ?? '');
  });
  expect(me).not.toBe('');
  const operator = stack.mintToken('demo', 'reports-operator', ['tenant-admin']);
  const listed = await stack.graphql<{ listDepartments: { items: { id: string; slug: string }[] } }>(
    operator,
    '{ listDepartments(limit: 50) { items { id slug } } }',
  );
  seed(me, new Map((listed.data?.listDepartments.items ?? []).map((d) => [d.slug, d.id])));
}, 600_000);

const shots = join(web, 'test-results', 'reports');
const snap = (name: string) => page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });

afterAll(async () => {
  await stack?.close();
});

describe('Today', () => {
  const itemIds = () => page.locator('.td-items tbody tr td:first-child').allInnerTexts();
  const toggle = (label: string) => page.getByRole('button', { name: new RegExp(`${label}\\s*\\d+\\s*items?$`) });
  // what a light tile's toggle tells a screen reader it does
  const toggleSays = async (label: string) => {
    const id = await toggle(label).getAttribute('aria-describedby');
    return page.locator(`[id="${id ?? ''}"]`).textContent();
  };

  it('shows my items by light, the money owed and each department’s open work', async () => {
    await page.goto(`${stack.url}/dashboard`);
    await expect.poll(() => itemIds(), { timeout: 60_000 }).toEqual(['REQ-2026-0101', 'REQ-2026-0102', 'REQ-2026-0104']);
    expect(await page.title()).toBe('Today — Ledgrove Desktop');
    // a records officer's tiles count the whole desk while the list shows Mine: REQ-2026-0103 is another officer's
    const tiles = page.getByRole('group', { name: 'Open items by clock state' });
    expect(await toggleSays('Overdue')).toBe('Filter by overdue — 1 item');
    expect(await toggleSays('Due soon')).toBe('Filter by due soon — 1 item');
    expect(await tiles.innerText()).toMatch(/On track\s*2\s*items/i);
    const appealRow = page.getByRole('row', { name: 'Open appeal REQ-2026-0104' });
    expect(await appealRow.innerText()).toMatch(new RegExp(`Appeal\\s+Sam Roe\\s+${shift(10)} \\(in 10 days\\)\\s+On track`, 'i'));
    expect(await page.getByRole('row', { name: 'Open request REQ-2026-0101' }).innerText()).toContain('(3 days ago)');

    const money = page.getByRole('group', { name: 'Money owed' });
    expect((await money.innerText()).replace(/\s+/g, ' ')).toBe(
      'Money owed $17.50 2 fees Estimated, not billed $12.50 1 fee Billed, awaiting payment $5.00 1 fee',
    );
    const depts = page.getByRole('table', { name: 'Departments and open work' });
    const deptRow = (name: string) => depts.locator('tbody tr', { hasText: name }).innerText();
    expect(await deptRow('Police Department')).toMatch(new RegExp(`Police Department\\s+2\\s+${shift(-1)} \\(yesterday\\)\\s+Overdue`, 'i'));
    expect(await deptRow('Village Clerk')).toMatch(/Village Clerk\s+0\s+—\s+—/);
    expect((await depts.locator('tbody tr td:first-child').allInnerTexts())[0]).toBe('Police Department');
    await expectAccessible(page, 'the Today page');
    await snap('today');
  });

  it('filters by light, switches scope, and opens a row from the keyboard', async () => {
    await toggle('Overdue').click();
    expect(await itemIds()).toEqual(['REQ-2026-0101']);
    expect(await toggleSays('Overdue')).toBe('Remove overdue filter — 1 item');
    expect(await page.getByRole('button', { name: 'Showing overdue only · Clear filter' }).count()).toBe(1);
    // the filter lists what the tile counted: the whole desk
    expect(await page.getByRole('button', { name: 'All', exact: true }).getAttribute('aria-pressed')).toBe('true');
    await toggle('Overdue').click();
    expect(await itemIds()).toHaveLength(4);
    await page.getByRole('button', { name: /^Mine/ }).click();
    expect(await itemIds()).toHaveLength(3);

    await toggle('Due soon').click();
    await page.getByRole('button', { name: 'All', exact: true }).click();
    // choosing a scope clears the filter
    expect(await itemIds()).toEqual(['REQ-2026-0101', 'REQ-2026-0102', 'REQ-2026-0104', 'REQ-2026-0103']);
    expect(await page.getByRole('group', { name: 'Open items by clock state' }).innerText()).toMatch(/On track\s*2\s*items/i);
    expect(await page.getByRole('button', { name: /^Mine/ }).innerText()).toMatch(/Mine\s*3/);

    await page.getByRole('row', { name: 'Open request REQ-2026-0103' }).focus();
    await page.keyboard.press('Enter');
    await page.waitForURL(`**/requests/${ids.theirs}`);
  });

  it('shows the requests handed over when their officer leaves among the successor’s own', async () => {
    const operator = stack.mintToken('demo', 'reports-operator', ['tenant-admin']);
    const handOff = await stack.graphql(
      operator,
      `mutation { setMembership(membershipId: "${ids.otherOfficer}", status: "deactivated", successorEmail: "rao@demo.example") }`,
    );
    expect(handOff.errors).toBeUndefined();
    await page.goto(`${stack.url}/dashboard`);
    await expect.poll(() => itemIds(), { timeout: 60_000 }).toEqual(['REQ-2026-0101', 'REQ-2026-0102', 'REQ-2026-0104', 'REQ-2026-0103']);
    expect(await page.getByRole('button', { name: /^Mine/ }).innerText()).toMatch(/Mine\s*4/);
  });
});

describe('Today for an oversight role', () => {
  it('opens a supervisor, who owns no requests, on the whole desk', async () => {
    // a profile of their own: the records officer stays signed in in the other one
    const own = await stack.anotherBrowser();
    try {
      const p = await own.context.newPage();
      await signInThroughAuthenticator(p, `${stack.url}/dashboard`, 'supervisor@demo.example', PASSWORD);
      const guide = p.getByRole('button', { name: 'Got it' });
      if (await guide.isVisible()) await guide.click();
      const rows = p.locator('.td-items tbody tr td:first-child');
      await expect.poll(() => rows.allInnerTexts(), { timeout: 60_000 }).toEqual(['REQ-2026-0101', 'REQ-2026-0102', 'REQ-2026-0104', 'REQ-2026-0103']);
      expect(await p.getByRole('button', { name: 'All', exact: true }).getAttribute('aria-pressed')).toBe('true');
      const tiles = p.getByRole('group', { name: 'Open items by clock state' });
      expect(await tiles.innerText()).toMatch(/Overdue\s*1\s*item\b.*Due soon\s*1\s*item\b.*On track\s*2\s*items/is);
      expect(await p.getByRole('button', { name: /^Mine/ }).innerText()).toMatch(/Mine\s*0/);
    } finally {
      await own.close();
    }
  });
});

describe('compliance scorecard', () => {
  it('figures the record and downloads the whole activity history', async () => {
    await page.goto(`${stack.url}/compliance`);
    const figures = page.getByRole('list', { name: 'Headline figures' });
    await expect.poll(() => page.locator('.step-lede').innerText(), { timeout: 60_000 }).toContain(`As of ${shift(0)}`);
    expect((await figures.innerText()).replace(/\s+/g, ' ')).toBe(
      'Months active 1 month Requests handled 5 requests On-time 50% of resolved Appeals we lost 1 appeal',
    );
    const summary = page.getByRole('table', { name: 'Open, overdue, resolved, on-time, and appeal counts.' });
    expect((await summary.locator('tbody').innerText()).replace(/\s+/g, ' ').toLowerCase()).toBe(
      'open requests 3 overdue today 1 past the deadline resolved requests 2 on-time (of resolved) 1 / 2 appeals received 2 appeals we lost 1',
    );
    expect(
      await page
        .getByRole('table', { name: /^Withholding reasons/ })
        .locator('tbody tr')
        .allInnerTexts(),
    ).toEqual([
      'Unwarranted invasion of personal privacy — POL §87(2)(b); §89(2)\t1',
      'Law enforcement: would interfere with investigation, fair trial, confidential sources, or reveal techniques — POL §87(2)(e)(i)–(iv)\t1',
    ]);
    await expectAccessible(page, 'the scorecard');
    await snap('scorecard');

    // scoped by arrival, the oldest request and its appeal drop out
    await page.getByRole('radio', { name: 'Custom range' }).check();
    await page.getByLabel('From').fill(shift(-55));
    await expect.poll(() => page.locator('.rp-summary').innerText()).toMatch(/^Showing From /);
    expect((await summary.innerText()).replace(/\s+/g, ' ')).toContain('Resolved requests 1 On-time (of resolved) 0 / 1');

    // a failed download is said over its button, which was disabled meanwhile, and takes focus
    await page.route('**/graphql', (route) =>
      (route.request().postData() ?? '').includes('listEventsByTenant')
        ? route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ data: null, errors: [{ message: 'unavailable' }] }) })
        : route.continue(),
    );
    await page.getByRole('button', { name: 'Download activity history (spreadsheet)' }).click();
    const refusal = page.getByRole('alert').filter({ hasText: 'We could not prepare the download. Please try again.' });
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await refusal.evaluate((el) => el.nextElementSibling?.querySelector('button')?.textContent)).toBe('Download activity history (spreadsheet)');
    await expectAccessible(page, 'a failed activity download');
    await page.unroute('**/graphql');

    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download activity history (spreadsheet)' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`audit-log-${shift(0)}.csv`);
    const csv = await downloadedText(download);
    const rows = csv.split('\r\n');
    expect(rows[0]).toBe('id,occurredAt,type,actor,actorName,requestId,workOrderId,fileNodeId,appealId,payloadJson');
    expect(rows.at(-1)).toBe('');
    expect(csv).toContain(`,note.added,system,System,${ids.late},,,,"{""text"":""one, two""}"\r\n`);
    // the outside reviewer who decided through the appeal link is named by the address it went to
    expect(csv).toContain(
      `,appeal.determined,api-key:magic-link:${ids.reviewerLink},Outside reviewer · counsel@law.example,${ids.lateClosed},,,${ids.reversedAppeal},`,
    );
    // the whole history, oldest first, whatever the period
    const times = rows.slice(1, -1).map((r) => r.split(',')[1] ?? '');
    expect(times).toEqual([...times].sort());
    expect(csv).toContain('workorder.transitioned');
  });
});

describe('annual report', () => {
  it('prints a packet that reads right', async () => {
    await page.goto(`${stack.url}/board-packet`);
    const packet = page.getByRole('article', { name: 'Annual FOIL Compliance Report' });
    await packet.waitFor({ timeout: 60_000 });
    expect(await page.getByRole('button', { name: 'Print / save PDF' }).isDisabled()).toBe(false);
    await expectAccessible(page, 'the annual report');
    await snap('annual-report');

    // the quick guide open on the screen stays off the printed report
    await page.getByRole('button', { name: 'Help / quick guide' }).click();
    await page.getByRole('button', { name: 'Got it' }).waitFor();
    await page.emulateMedia({ media: 'print' });
    const out = join(web, 'test-results', 'annual-report-print');
    mkdirSync(out, { recursive: true });
    const pdf = join(out, 'annual-report.pdf');
    writeFileSync(pdf, await page.pdf({ format: 'Letter', printBackground: true }));
    await page.emulateMedia({ media: 'screen' });
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' })
      .replace(/[ \t]+/g, ' ')
      .replace(/ ?\/ ?/g, ' / ');
    expect(text.trimStart()).toMatch(/^Annual FOIL Compliance Report\s+Period: All time/);
    for (const unwanted of ['Got it', 'Skip', 'quick guide', '87-2-', 'Deflected', 'Inter-/intra-agency']) expect(text).not.toContain(unwanted);
    for (const expected of [
      'Annual FOIL Compliance Report',
      'Period: All time',
      `As of ${shift(0)} · 1 month of operation`,
      'Total requests 5',
      'On-time (of resolved) 1 / 2',
      'Fulfilled / closed 2',
      'Closed (no records) 0',
      'Unwarranted invasion of personal privacy — POL §87(2)(b); §89(2) 1',
      'Appeals we lost (overturned) 1',
      'Reversed (agency overturned) 1',
      'Denial of access 1',
      '1 reversed + 0 partial = 1.',
      'Police Department 2 0 0% —',
      'Village Clerk 1 1 100% 1 / 1',
      'Total assessed $27.50',
      'Collected $10.00',
      'Waived $0.00',
      'Outstanding $17.50',
      'Recovery rate (of billable) 36%',
      'nothing is stored as a running total.',
    ])
      expect(text).toContain(expected);
    // the fee waived when it was recorded adds no labour to the kinds charged
    expect(text).toMatch(/Assessed by kind\s+Paper copies \$12\.50\s+Labor \$10\.00\s+Postage \$5\.00/);
    expect(text).not.toContain('Print / save PDF');
    execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '60', '-png', pdf, join(out, 'page')]);
    expect(readFileSync(join(out, 'page-1.png')).subarray(1, 4).toString()).toBe('PNG');
  });
});
