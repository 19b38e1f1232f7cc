// The request log, a requester profile and a lifecycle timeline in Chromium against a
// started service: filters and sorts, the spreadsheet equal to the rows shown, duplicate
// profiles and notes, and the timeline's markers and its printed record.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { downloadedText } from './chromium';
import { demoDay, signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';

let stack: ServiceStack;
let page: Page;

const shift = demoDay;
// noon UTC `days` from today: the same calendar date in New York
const instant = (days: number) => `${shift(days)}T16:00:00.000Z`;

const ids: Record<string, string> = {};

function seed(depts: Map<string, string>) {
  ids.pat = stack.insertRow('Requester', {
    email: 'pat@example.org',
    displayName: 'Pat Doe',
    phone: '(518) 555-0134',
    requesterType: 'journalist',
    requestCount: 3,
    notes: 'prefers email',
  });
  ids.patAgain = stack.insertRow('Requester', { email: 'pat@example.org', displayName: 'Pat D.' });
  ids.patPhone = stack.insertRow('Requester', { email: 'newsroom@example.org', displayName: 'Newsroom', phone: '518.555.0134' });
  stack.insertRow('Requester', { email: 'lee@example.org', displayName: 'Lee Kim', phone: '518-555-9999' });

  // arrivals oldest first: late (open, overdue), closed (past due), soon (due in 1 day), later (due in 40)
  ids.late = stack.insertRow('Request', {
    displayId: 'REQ-2025-0101',
    status: 'routed',
    requesterName: 'Pat Doe',
    requesterId: ids.pat,
    channel: 'email',
    sourceText: 'Police logs\nfor March',
    arrivalAt: instant(-30),
    initialResponseDue: shift(-20),
    clockEventsJson: JSON.stringify([
      { type: 'acknowledgment', date: shift(-28), approximateDate: shift(-10) },
      { type: 'fee-prepayment-demand', date: shift(-28) },
    ]),
    clockStateJson: JSON.stringify({
      clockState: 'running',
      releaseHeld: false,
      newClockFromResubmission: false,
      deemedReceipt: { date: shift(-30), minutes: 660, shifted: false, rules: [] },
      initialResponseDue: { date: shift(-25), rules: [] },
      substantiveResponseDue: { date: shift(-20), rules: [] },
    }),
  });
  ids.closed = stack.insertRow('Request', {
    displayId: 'REQ-2025-0102',
    status: 'closed',
    requesterName: '=SUM(A1)',
    arrivalAt: instant(-25),
    initialResponseDue: shift(-18),
  });
  ids.soon = stack.insertRow('Request', {
    displayId: 'REQ-2025-0103',
    status: 'intake',
    requesterName: 'Pat Doe',
    requesterId: ids.pat,
    arrivalAt: instant(-5),
    initialResponseDue: shift(1),
  });
  ids.later = stack.insertRow('Request', {
    displayId: 'REQ-2025-0104',
    status: 'routed',
    requesterName: 'Lee Kim',
    arrivalAt: instant(-2),
    substantiveResponseDue: shift(40),
    initialResponseDue: shift(3),
  });

  stack.insertRow('WorkOrder', {
    requestId: ids.late,
    deptId: depts.get('police'),
    sequence: 1,
    status: 'returned',
    internalDue: shift(-26),
    createdAt: instant(-29),
  });
  stack.insertRow('WorkOrder', {
    requestId: ids.late,
    deptId: depts.get('police'),
    sequence: 2,
    status: 'in_progress',
    internalDue: shift(-3),
    createdAt: instant(-15),
  });
  stack.insertRow('WorkOrder', {
    requestId: ids.late,
    deptId: depts.get('clerk'),
    sequence: 1,
    status: 'routed',
    internalDue: shift(-22),
    createdAt: instant(-29),
  });
  stack.insertRow('WorkOrder', {
    requestId: ids.later,
    deptId: depts.get('dpw'),
    sequence: 1,
    status: 'routed',
    internalDue: shift(20),
    createdAt: instant(-1),
  });
  stack.insertRow('Event', { type: 'file.uploaded', occurredAt: instant(-14), requestId: ids.late, actor: 'system' });
  stack.insertRow('Event', { type: 'release.sent', occurredAt: instant(-6), requestId: ids.late, actor: 'system' });
  stack.insertRow('Event', { type: 'release.assembled', occurredAt: instant(-7), requestId: ids.late, actor: 'system' });
  stack.insertRow('Letter', { requestId: ids.late, kind: 'acknowledgment', subject: 'We received your request', sentAt: instant(-28) });
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'request-workspace',
    demo: { sampleRequests: false },
  });
  const operator = stack.mintToken('demo', 'workspace-operator', ['tenant-admin']);
  const listed = await stack.graphql<{ listDepartments: { items: { id: string; slug: string }[] } }>(
    operator,
    '{ listDepartments(limit: 50) { items { id slug } } }',
  );
  seed(new Map((listed.data?.listDepartments.items ?? []).map((d) => [d.slug, d.id])));
  page = await signedInPage(stack, 'rao', '/log');
  // the first sign-in opens the role's quick guide; this user has read it
  const guide = page.getByRole('button', { name: 'Got it' });
  if (await guide.isVisible()) await guide.click();
}, 600_000);

const shots = join(web, 'test-results', 'request-workspace');
const snap = (name: string) => page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });

afterAll(async () => {
  await stack?.close();
});

const shownIds = () => page.locator('.rl-table tbody tr td:first-child').allInnerTexts();

describe('request log', () => {
  it('filters, sorts and shows lights', async () => {
    await page.goto(`${stack.url}/log`);
    await expect.poll(() => page.locator('.rl-count').innerText(), { timeout: 60_000 }).toBe('Showing 4 of 4 requests');
    expect(await page.title()).toBe('All requests — Ledgrove Desktop');
    expect(await shownIds()).toEqual(['REQ-2025-0104', 'REQ-2025-0103', 'REQ-2025-0102', 'REQ-2025-0101']);
    const row = (id: string) => page.locator('.rl-table tbody tr', { hasText: id });
    expect(await row('REQ-2025-0101').innerText()).toMatch(/Pat Doe\s+Sent to departments\s+Overdue/i);
    expect(await row('REQ-2025-0101').locator('td').last().innerText()).toBe('Police Department, Village Clerk');
    expect(await row('REQ-2025-0102').locator('td').nth(3).innerText()).toBe('—');
    expect(await row('REQ-2025-0103').locator('td').nth(3).textContent()).toBe('Due soon');
    expect(await row('REQ-2025-0104').locator('td').nth(5).innerText()).toBe(shift(40));
    await expectAccessible(page, 'the request log');
    await snap('log');

    await page.getByRole('button', { name: /^Deadline/ }).click();
    expect(await shownIds()).toEqual(['REQ-2025-0101', 'REQ-2025-0103', 'REQ-2025-0104', 'REQ-2025-0102']);
    await page.getByRole('button', { name: /^Status/ }).click();
    expect(await shownIds()).toEqual(['REQ-2025-0103', 'REQ-2025-0101', 'REQ-2025-0104', 'REQ-2025-0102']);

    await page.getByRole('combobox', { name: 'Deadline' }).selectOption({ label: 'Overdue or due soon' });
    expect(await shownIds()).toEqual(['REQ-2025-0103', 'REQ-2025-0101']);
    await page.getByRole('searchbox', { name: 'Requester' }).fill('  pat ');
    await page.getByRole('combobox', { name: 'Department' }).selectOption({ label: 'Police Department' });
    expect(await shownIds()).toEqual(['REQ-2025-0101']);
    await page.getByRole('searchbox', { name: 'Request number' }).fill('0104');
    await expect.poll(() => page.locator('.rl-table tbody').innerText()).toBe('No requests match the filters.');
    expect(await page.getByRole('button', { name: 'Download spreadsheet (0)' }).isDisabled()).toBe(true);
  });

  it('downloads exactly the rows shown, in their order', async () => {
    await page.goto(`${stack.url}/log`);
    await page.getByLabel('Received on or after').fill(shift(-26));
    await expect.poll(() => page.locator('.rl-count').innerText()).toBe('Showing 3 of 4 requests');
    const shown = await shownIds();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download spreadsheet (3)' }).click()]);
    expect(download.suggestedFilename()).toBe(`ledgrove-request-log-${new Date().toISOString().slice(0, 10)}.csv`);
    const csv = await downloadedText(download);
    // the byte-order mark first, so a spreadsheet reads the names as UTF-8
    expect(csv.charAt(0)).toBe('\uFEFF');
    const lines = csv.slice(1).split('\r\n');
    expect(lines[0]).toBe(
      'Request,Requester,Requester type,How it arrived,Status,Received,Received (exact time),Clock start date,First reply due,Final response due,Appeal window ends,Departments',
    );
    expect(lines.slice(1).map((l) => l.split(',')[0])).toEqual(shown);
    expect(lines).toContain(`REQ-2025-0102,'=SUM(A1),,—,Closed,${shift(-25)},${instant(-25)},,${shift(-18)},,,`);
  });

  it('counts a closed request whose appeal awaits decision against the decision date', async () => {
    const decision = { date: shift(-1), rules: [] };
    stack.insertRow('Request', {
      displayId: 'REQ-2025-0105',
      status: 'closed',
      requesterName: 'Robin Ash',
      arrivalAt: instant(-60),
      initialResponseDue: shift(-50),
      appealed: true,
      clockStateJson: JSON.stringify({
        clockState: 'satisfied',
        releaseHeld: false,
        newClockFromResubmission: false,
        initialResponseDue: { date: shift(-50), rules: [] },
        appealDeterminationDue: decision,
        appealCycles: [{ open: true, receivedDate: shift(-12), determinationDue: decision }],
      }),
    });
    await page.goto(`${stack.url}/log`);
    await expect.poll(() => page.locator('.rl-count').innerText(), { timeout: 60_000 }).toBe('Showing 5 of 5 requests');
    const row = page.locator('.rl-table tbody tr', { hasText: 'REQ-2025-0105' });
    // the light is the appeal's; the date column stays the request's own
    expect(await row.locator('td').nth(3).textContent()).toBe('Overdue');
    expect(await row.locator('td').nth(5).innerText()).toBe(shift(-50));
    await page.getByRole('combobox', { name: 'Deadline' }).selectOption({ label: 'Overdue only' });
    expect(await shownIds()).toEqual(['REQ-2025-0101', 'REQ-2025-0105']);
  });
});

describe('requester profile', () => {
  it('lists the requests, points out duplicates by e-mail or phone alone, and keeps notes', async () => {
    await page.getByRole('link', { name: 'Pat Doe' }).first().click();
    await expect.poll(() => page.locator('.rq-page h1').innerText(), { timeout: 60_000 }).toBe('Pat Doe');
    expect(await page.locator('.rq-type-tag').textContent()).toBe('Requester type: journalist');
    expect(await page.locator('.rq-contact').innerText()).toMatch(/pat@example.org\s*\(518\) 555-0134/);
    await expect.poll(() => page.locator('.rq-duplicates').innerText()).toContain('2 other profiles share this contact info');
    expect(await page.locator('.rq-duplicates li').allInnerTexts()).toEqual(expect.arrayContaining(['Pat D. — same email', 'Newsroom — same phone']));
    expect(await page.locator('.rq-history h2').innerText()).toBe('Past requests (2)');
    expect(await page.locator('.rq-stale').innerText()).toContain('Stored counter reads 3, but 2 requests are linked here');
    expect(await page.locator('.rq-history tbody tr td:first-child').allInnerTexts()).toEqual(['REQ-2025-0103', 'REQ-2025-0101']);
    expect(await page.locator('.rq-history tbody tr').last().innerText()).toContain('Police logs for March');
    await expectAccessible(page, 'the requester profile');
    await snap('profile');

    const notes = page.getByLabel(/Internal notes/);
    expect(await notes.inputValue()).toBe('prefers email');
    await notes.fill('prefers email; commercial use noted.');
    const saveState = page.locator('.rq-notes-actions [role=status]');
    expect(await saveState.innerText()).toBe('Unsaved changes');
    // a refused save is said in the notes card, under its button, and focused
    await page.route('**/graphql', (route) =>
      (route.request().postData() ?? '').includes('updateRequester')
        ? route.fulfill({
            status: 200,
            contentType: 'application/json',
            body: JSON.stringify({ data: null, errors: [{ message: 'requester was changed by someone else' }] }),
          })
        : route.continue(),
    );
    await page.getByRole('button', { name: 'Save notes' }).click();
    const refusal = page.locator('.rq-notes').getByRole('alert');
    await refusal.waitFor();
    await page.unroute('**/graphql');
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await saveState.innerText()).toBe('Unsaved changes');
    await expectAccessible(page, 'a refused notes save');
    await page.getByRole('button', { name: 'Save notes' }).click();
    await expect.poll(() => saveState.innerText()).toBe('Saved');
    expect(await page.getByRole('button', { name: 'Save notes' }).isDisabled()).toBe(true);
    // the button is disabled once saved: focus lands on the result, not the page
    const said = page.locator('.rq-notes .banner[role=status]');
    await expect.poll(() => said.evaluate((el) => el === document.activeElement && el.textContent)).toBe('Notes saved.');
    await page.reload();
    await expect.poll(() => page.getByLabel(/Internal notes/).inputValue()).toBe('prefers email; commercial use noted.');

    await page.goto(`${stack.url}/requesters/no-such-profile`);
    await expect.poll(() => page.locator('.rq-page').innerText()).toContain('Requester not found (or not in your tenant).');
  });
});

describe('lifecycle timeline', () => {
  it('draws the lanes, opens a same-day marker, and prints a dated record', async () => {
    await page.goto(`${stack.url}/requests/${ids.late}`);
    await page.getByRole('link', { name: 'timeline' }).click();
    const card = page.getByRole('region', { name: 'Lifecycle timeline for request REQ-2025-0101' });
    await card.waitFor({ timeout: 60_000 });
    expect(await page.title()).toBe('Timeline · REQ-2025-0101 — Ledgrove Desktop');
    expect(await page.locator('.tl-lane-title').allInnerTexts()).toEqual([
      'Legal deadline',
      'Police Department',
      'Village Clerk',
      'Police Department (chase 2)',
      'Records reviewed',
      'Appeal',
      'Letters sent',
      'Records released',
    ]);
    expect(await page.getByRole('group', { name: /^Police Department \(chase 2\) — Overdue\. Routed / }).count()).toBe(1);
    await expectAccessible(page, 'the timeline');
    // the "today" label stands over the dashed line of every track, wherever today falls
    const mark = await page.getByTestId('timeline-today').boundingBox();
    const line = await page.locator('.tl-today').first().boundingBox();
    const card_ = await card.boundingBox();
    expect(mark !== null && line !== null && card_ !== null).toBe(true);
    if (mark && line && card_) {
      expect(line.x).toBeGreaterThanOrEqual(mark.x - 1);
      expect(line.x).toBeLessThanOrEqual(mark.x + mark.width + 1);
      expect(mark.x).toBeGreaterThanOrEqual(card_.x);
      expect(mark.x + mark.width).toBeLessThanOrEqual(card_.x + card_.width);
    }

    const marker = page.getByRole('button', { name: `2 events — ${shift(-28)}: We acknowledged the request, Asked for prepayment` });
    expect(await marker.textContent()).toBe('2');
    await marker.hover();
    await snap('timeline-hovered-marker');
    await marker.click();
    expect(await page.locator('.tl-caption li').allInnerTexts()).toEqual([
      `${shift(-28)} — We acknowledged the request`,
      `${shift(-28)} — Asked for prepayment`,
    ]);
    await expectAccessible(page, 'an open marker caption');
    await snap('timeline');
    await page.getByRole('button', { name: 'Dismiss' }).click();
    expect(await page.locator('.tl-caption').count()).toBe(0);

    await page.emulateMedia({ media: 'print' });
    const out = join(web, 'test-results', 'timeline-print');
    mkdirSync(out, { recursive: true });
    const pdf = join(out, 'timeline.pdf');
    writeFileSync(pdf, await page.pdf({ format: 'Letter', printBackground: true }));
    await page.emulateMedia({ media: 'screen' });
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    expect(text).toContain('Request lifecycle timeline');
    expect(text).toContain(`Request REQ-2025-0101 · ${shift(-30)} → ${shift(0)} · produced ${shift(0)}`);
    expect(text).toMatch(/Police Department \(chase 2\) — Overdue/);
    expect(text).toContain(`${shift(-15)} → ${shift(0)}`);
    expect(text).toContain(`${shift(-7)} — Release prepared`);
    expect(text).toContain('no appeal on file');
    // the screen's lanes and legend are not printed
    expect(text).not.toContain('something happened');
    expect(text).not.toContain('Print / Export PDF');
    execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '60', '-png', pdf, join(out, 'page')]);
    const png = readFileSync(join(out, 'page-1.png'));
    expect(png.subarray(1, 4).toString()).toBe('PNG');
  });
});
