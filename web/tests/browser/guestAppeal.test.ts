// The outside reviewer's link in Chromium against a started service, in two browsers with
// their own cookies: the first redeems and reads the record; the second is asked for the
// mailed code (read from the outbox) and decides the appeal with a second mailed code,
// which the appeal row, the request's clock and the staff appeals page then show; three
// wrong codes lock a link; a revoked link is refused.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { instantToZonedTime, zonedTimeToInstant } from '../../deadlines/timeZones';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { seedRequest } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const ZONE = 'America/New_York';
const results = join(web, 'test-results');

let stack: ServiceStack;
let second: Browser;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'guest-appeal',
    demo: true,
  });
  second = await stack.anotherBrowser();
}, 600_000);

afterAll(async () => {
  await second?.close();
  await stack?.close();
});

const staffToken = () => stack.mintToken('demo', 'ava-appeals', ['appeals-officer']);

/** The text of the newest mail in the outbox, its quoted-printable body undone. */
function newestMail(): string {
  const outbox = join(stack.dataDir, 'outbox');
  const files = readdirSync(outbox)
    .filter((f) => f.endsWith('.eml'))
    .map((f) => join(outbox, f))
    .sort((a, b) => statSync(a).mtimeMs - statSync(b).mtimeMs);
  const raw = readFileSync(files[files.length - 1] ?? '', 'utf8');
  return raw.replace(/=\r\n/g, '').replace(/=([0-9A-F]{2})/g, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
}

const mailedCode = () => /Your code is (\d{6})\./.exec(newestMail())?.[1] ?? '';
const mailCount = () => readdirSync(join(stack.dataDir, 'outbox')).filter((f) => f.endsWith('.eml')).length;

/** The code in the first mail sent after the outbox held `count` mails, once it is there. */
async function codeMailedAfter(count: number): Promise<string> {
  await expect.poll(mailCount, { timeout: 60_000 }).toBeGreaterThan(count);
  return mailedCode();
}

function seedAppeal(displayId: string): { requestId: string; appealId: string } {
  const today = instantToZonedTime(new Date().toISOString(), ZONE).date;
  const { id } = seedRequest(stack, {
    displayId,
    status: 'responded',
    requesterName: 'Pat Doe',
    sourceText: 'Dispatch logs for the week of May 4.',
    arrival: { date: today, minutes: 600, utc: zonedTimeToInstant(today, 600, ZONE) },
  });
  stack.insertRow('FileNode', { requestId: id, name: 'dispatch-log.pdf', state: 'withheld', exemptions: ['87(2)(e)'], decidedBy: 'user:rev' });
  stack.insertRow('FileNode', { requestId: id, name: 'draft.pdf', state: 'internal_pending_review' });
  const appealId = stack.insertRow('Appeal', { requestId: id, contested: 'denial', receivedAt: today, status: 'received', basisText: 'The logs are routine.' });
  return { requestId: id, appealId };
}

/** Issues a link as appeals staff do and answers its address, read from the mail it went out in. */
async function issueLink(appealId: string, email = 'counsel@law.example'): Promise<string> {
  const answer = await stack.graphql<{ issueMagicLink: string }>(staffToken(), 'mutation ($a: ID!, $e: String!) { issueMagicLink(appealId: $a, email: $e) }', {
    a: appealId,
    e: email,
  });
  expect(answer.errors).toBeUndefined();
  const link = /https:\/\/\S+\/guest\/appeal\?s=[^&\s]+&k=[A-Za-z0-9_-]+/.exec(newestMail())?.[0];
  expect(link).toBeDefined();
  return link ?? '';
}

async function openIn(context: BrowserContext, link: string): Promise<Page> {
  const page = await context.newPage();
  await page.goto(link);
  // the page's own module arrives after the load, so wait for what the link opened to
  await page
    .getByRole('heading', { name: /· Denial|Verify it's you|This link can't be opened/ })
    .first()
    .waitFor();
  return page;
}

async function enterDeviceCode(page: Page, code: string) {
  await page.getByLabel('Code we emailed you').fill(code);
  await page.getByRole('button', { name: 'Continue' }).click();
}

describe('the outside reviewer link against the service', () => {
  it('opens on the first device, asks a second for the mailed code, and records the decision like staff do', async () => {
    const { requestId, appealId } = seedAppeal('REQ-2026-0401');
    const link = await issueLink(appealId);

    const first = await openIn(stack.browser.context, link);
    await first.getByRole('heading', { name: 'REQ-2026-0401 · Denial' }).waitFor();
    expect(await first.getByRole('row').count()).toBe(2); // the pending file is not on record yet
    await first.getByRole('cell', { name: '87(2)(e)' }).waitFor();
    await expectAccessible(first, 'the appeal record on the first device');
    await first.screenshot({ path: join(results, 'guest-appeal-open.png'), fullPage: true });
    // the bare path reopens the record from the tab's token
    await first.goto(new URL('/guest/appeal', link).toString());
    await first.getByRole('heading', { name: 'REQ-2026-0401 · Denial' }).waitFor();

    const mailedBefore = mailCount();
    const other = await openIn(second.context, link);
    await other.getByRole('heading', { name: /Verify it's you/ }).waitFor();
    await expectAccessible(other, 'a second device asked for the code');
    await other.screenshot({ path: join(results, 'guest-appeal-reconfirm.png') });
    const code = await codeMailedAfter(mailedBefore);
    await enterDeviceCode(other, code === '000000' ? '000001' : '000000');
    await other.getByText('That code did not match. Check the email and try again.').waitFor();
    await enterDeviceCode(other, code);
    await other.getByRole('heading', { name: 'REQ-2026-0401 · Denial' }).waitFor();

    await other.getByRole('button', { name: 'Make a decision…' }).click();
    await other.getByRole('combobox', { name: /Your decision/ }).selectOption({ label: 'Overturn — release the records' });
    await other.getByRole('textbox', { name: /Explain your decision/ }).fill('The dispatch log is not an investigative record.');
    const date = await other.getByLabel(/Decision date/).inputValue();
    expect(date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    const mailedBeforeDecision = mailCount();
    await other.getByRole('button', { name: 'Email me a confirmation code' }).click();
    const decisionCode = await codeMailedAfter(mailedBeforeDecision);
    // a mistyped code says so and keeps the form (the device code above was one wrong already)
    await other.getByLabel(/Code we emailed you/).fill(decisionCode === '000000' ? '000001' : '000000');
    await other.getByRole('button', { name: 'Submit my decision' }).click();
    await other.getByText("That code didn't match. Check the email and try again — after three wrong codes the link locks.").waitFor();
    expect(await other.getByRole('textbox', { name: /Explain your decision/ }).inputValue()).toBe('The dispatch log is not an investigative record.');
    await other.getByLabel(/Code we emailed you/).fill(decisionCode);
    await expectAccessible(other, 'the decision form with its code');
    await other.getByRole('button', { name: 'Submit my decision' }).click();
    await other.getByText(`Overturned — records released · ${date} — The dispatch log is not an investigative record.`).waitFor();
    await other.screenshot({ path: join(results, 'guest-appeal-decided.png'), fullPage: true });

    const read = await stack.graphql<{ getAppeal: { status: string; determinationKind: string }; getRequest: { clockEventsJson: string } }>(
      stack.mintToken('demo', 'ann-auditor', ['auditor']),
      'query ($a: ID!, $r: ID!) { getAppeal(id: $a) { status determinationKind } getRequest(id: $r) { clockEventsJson } }',
      { a: appealId, r: requestId },
    );
    expect(read.data?.getAppeal).toEqual({ status: 'determined', determinationKind: 'reversed' });
    expect(JSON.parse(read.data?.getRequest.clockEventsJson ?? '[]')).toContainEqual({
      type: 'appeal-determined',
      date,
      determinationKind: 'reversed',
      appealId,
    });

    // the staff appeals page shows it decided
    const staff = await second.context.newPage();
    await signInThroughAuthenticator(staff, `${stack.url}/appeals/${appealId}`, 'appeals-officer@demo.example', PASSWORD);
    // a decided card starts folded: its finding is there, under the summary that says decided
    const card = staff.locator(`#appeal-${appealId}`);
    await card.getByText(`decided ${date}`).first().waitFor();
    await card.getByText(`Overturned — records released · ${date}`).first().waitFor({ state: 'attached' });
    for (const p of [first, other, staff]) await p.close();
  });

  it('locks a link after three wrong decision codes and shows it can no longer be opened', async () => {
    const { appealId } = seedAppeal('REQ-2026-0403');
    const page = await openIn(stack.browser.context, await issueLink(appealId));
    await page.getByRole('heading', { name: 'REQ-2026-0403 · Denial' }).waitFor();
    await page.getByRole('button', { name: 'Make a decision…' }).click();
    await page.getByRole('combobox', { name: /Your decision/ }).selectOption({ label: 'Keep the denial' });
    await page.getByRole('textbox', { name: /Explain your decision/ }).fill('The log is part of an open investigation.');
    const mailedBefore = mailCount();
    await page.getByRole('button', { name: 'Email me a confirmation code' }).click();
    const code = await codeMailedAfter(mailedBefore);
    const wrong = code === '999999' ? '999998' : '999999';
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      await page.getByLabel(/Code we emailed you/).fill(wrong);
      await page.getByRole('button', { name: 'Submit my decision' }).click();
      // each mismatch empties the code field once its answer is in
      if (attempt < 3) await expect.poll(() => page.getByLabel(/Code we emailed you/).inputValue()).toBe('');
    }
    await page.getByRole('heading', { name: "This link can't be opened" }).waitFor();
    await page.close();
  });

  it('locks a link after three wrong codes and refuses a revoked one', async () => {
    const { appealId } = seedAppeal('REQ-2026-0402');
    const link = await issueLink(appealId);
    (await openIn(stack.browser.context, link)).close();
    const other = await openIn(second.context, link);
    await other.getByRole('heading', { name: /Verify it's you/ }).waitFor();
    const wrong = mailedCode() === '999999' ? '999998' : '999999';
    await enterDeviceCode(other, wrong);
    await other.getByText('That code did not match. Check the email and try again.').waitFor();
    await enterDeviceCode(other, wrong);
    await enterDeviceCode(other, wrong);
    await other.getByRole('heading', { name: "This link can't be opened" }).waitFor();
    await expectAccessible(other, 'a locked link');
    await other.screenshot({ path: join(results, 'guest-appeal-denied.png') });
    // locked for the first device too
    const again = await openIn(stack.browser.context, link);
    await again.getByRole('heading', { name: "This link can't be opened" }).waitFor();

    const revokedLink = await issueLink(appealId, 'second@law.example');
    const sessionId = new URL(revokedLink).searchParams.get('s') ?? '';
    const revoked = await stack.graphql(staffToken(), 'mutation ($s: ID!) { revokeMagicLink(op: "revoke", sessionId: $s) }', { s: sessionId });
    expect(revoked.errors).toBeUndefined();
    const page = await openIn(second.context, revokedLink);
    await page.getByRole('heading', { name: "This link can't be opened" }).waitFor();
    for (const p of [other, again, page]) await p.close();
  });
});
