// The public pages in Chromium against a started service: a request filed through the
// portal form reaches the staff side with the service's statutory dates; its status is
// looked up with its reference and address; its released record is downloaded from the
// status page and, once published, from the reading room; a mailed one-click release link
// opens the release-review page; a link without its secret and an unknown portal are shown
// their own messages. Every page passes the accessibility check.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD, insertRows } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { downloadedText } from './chromium';
import { storeFileBytes } from './seedRows';
import { startServiceStack, until, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const results = join(web, 'test-results');
const RECORD = 'Snow-plough route log, winter 2025.\n';

let stack: ServiceStack;
let operator = '';
let displayId = '';
let requestId = '';

async function query<T>(text: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operator, text, variables);
  if (answer.errors?.length || !answer.data) throw new Error(answer.errors?.[0]?.message ?? 'no data');
  return answer.data;
}

/** The newest mail in the outbox holding `marker`, quoted-printable undone. */
function mailWith(marker: string): string {
  const dir = join(stack.dataDir, 'outbox');
  const found = readdirSync(dir)
    .map((f) => join(dir, f))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
    .map((f) =>
      readFileSync(f, 'utf8')
        .replace(/=\r?\n/g, '')
        .replace(/=3D/g, '='),
    )
    .find((t) => t.includes(marker));
  if (found === undefined) throw new Error(`no mail holding ${marker}`);
  return found;
}

async function open(path: string): Promise<Page> {
  const page = await stack.browser.context.newPage();
  await page.goto(`${stack.url}${path}`);
  return page;
}

/** A cleared text file of the request, released and sent to the requester; the package id. */
async function releaseRecord(): Promise<string> {
  const body = Buffer.from(RECORD, 'utf8');
  const { createFileNode } = await query<{ createFileNode: { id: string } }>(
    'mutation ($r: ID!, $s: Int!, $h: String) { createFileNode(requestId: $r, name: "plough-log.txt", contentType: "text/plain", size: $s, contentHash: $h) { id } }',
    { r: requestId, s: body.length, h: createHash('sha256').update(body).digest('hex') },
  );
  await storeFileBytes(stack, operator, createFileNode.id, 'text/plain', body);
  const scan = async () =>
    (await query<{ getFileNode: { scanState: string } }>('query ($id: ID!) { getFileNode(id: $id) { scanState } }', { id: createFileNode.id })).getFileNode
      .scanState === 'clean';
  await until(scan, 'the virus check');
  await query('mutation ($f: ID!) { transitionFileNode(fileId: $f, expectedState: "internal_pending_review", to: "cleared") }', { f: createFileNode.id });
  const assembled = await query<{ assembleReleasePackage: string }>('mutation ($r: ID!, $f: [ID!]!) { assembleReleasePackage(requestId: $r, fileIds: $f) }', {
    r: requestId,
    f: [createFileNode.id],
  });
  const releaseId = (JSON.parse(assembled.assembleReleasePackage) as { id: string }).id;
  await query('mutation ($id: ID!) { markReleaseSent(releaseId: $id) }', { id: releaseId });
  return releaseId;
}

async function downloaded(page: Page, link: ReturnType<Page['getByRole']>): Promise<string> {
  const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
  return downloadedText(download);
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'portal-pages',
    demo: true,
    // this build carries no captcha site key, so the form sends the placeholder token
    serveArgs: ['--captcha-absent-ok', '1'],
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'portal-operator', ['tenant-admin', 'reviewer', 'rao']);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('the public pages against the service', () => {
  it.each(['/p/demo', '/p/demo/status', '/p/demo/library'])('serves %s with a first title that does not name the desk', async (path) => {
    // the title shown before the page's script has named it: the page as served, its script held back
    const page = await stack.browser.context.newPage();
    await page.route('**/assets/**', (route) => route.abort());
    await page.goto(`${stack.url}${path}`);
    expect(await page.title()).toBe('Ledgrove');
    await page.close();
  });

  it('files a request that the staff side shows with the statutory dates the service computed', async () => {
    const page = await open('/p/demo');
    await page.getByRole('heading', { level: 2, name: 'Your request' }).waitFor();
    // each public page names itself and the agency, not the staff desk
    expect(await page.title()).toMatch(/^Public records request — \S.*$/);
    expect(await page.title()).not.toContain('Desktop');
    await expectAccessible(page, 'the request form');
    await page.getByRole('button', { name: 'Submit request' }).click();
    const error = page.getByRole('alert');
    expect(await error.textContent()).toBe('Please enter your name and describe the records you want.');
    expect(await page.getByLabel('Your name').getAttribute('aria-invalid')).toBe('true');
    await expectAccessible(page, 'the request form with its error');
    await page.screenshot({ path: join(results, 'portal-form-error.png'), fullPage: true });

    await page.getByLabel('Your name').fill('Pat Quinn');
    // a mistyped address is named and marked before anything is sent
    await page.getByLabel('Your email').fill('pat at example.org');
    await page.getByLabel('What records are you requesting?').fill('Snow-plough route logs for the 2025 winter season.');
    await page.getByRole('button', { name: 'Submit request' }).click();
    await expect.poll(() => error.textContent()).toBe('Please check your email address — it should look like name@example.org — or leave it empty.');
    expect(await page.getByLabel('Your email').getAttribute('aria-invalid')).toBe('true');
    await page.getByLabel('Your email').fill('pat@example.org');
    await page.getByLabel('I am a…').selectOption('media');
    // the first attempt is refused; the retry, on the same page with what was typed, goes
    // through with the placeholder token this build stands on
    let failedOnce = false;
    await page.route('**/graphql', async (route) => {
      if (!failedOnce && (route.request().postData() ?? '').includes('submitPublicRequest')) {
        failedOnce = true;
        await route.fulfill({
          status: 200,
          contentType: 'application/json',
          body: JSON.stringify({ data: { submitPublicRequest: null }, errors: [{ message: 'the verification challenge was not passed' }] }),
        });
      } else {
        await route.continue();
      }
    });
    await page.getByRole('button', { name: 'Submit request' }).click();
    await expect.poll(() => error.textContent()).toBe('We could not submit your request right now. Please check the verification challenge and try again.');
    expect(failedOnce).toBe(true);
    expect(await page.getByLabel('Your name').inputValue()).toBe('Pat Quinn');
    await page.getByRole('button', { name: 'Submit request' }).click();
    await page.getByRole('heading', { level: 1, name: 'Request received' }).waitFor();
    await page.unroute('**/graphql');
    displayId = (await page.locator('.portal-confirm-id').textContent()) ?? '';
    expect(displayId).toMatch(/^REQ-\d{4}-\d{4,}$/);
    await expectAccessible(page, 'the confirmation');
    await page.screenshot({ path: join(results, 'portal-confirmation.png'), fullPage: true });

    const { listRequests } = await query<{
      listRequests: { items: { id: string; channel: string; requesterType: string; initialResponseDue: string }[] };
    }>('query ($d: String!) { listRequests(filter: { displayId: { eq: $d } }) { items { id channel requesterType initialResponseDue } } }', {
      d: displayId,
    });
    const row = listRequests.items[0];
    expect(row).toMatchObject({ channel: 'portal', requesterType: 'media' });
    requestId = row?.id ?? '';
    expect(row?.initialResponseDue).toMatch(/^\d{4}-\d{2}-\d{2}$/);

    // the requester's confirmation mail, as the status page's help promises: the number, the
    // first reply's due date the service computed, and where to look the request up
    const confirmation = mailWith(`    ${displayId}`);
    expect(confirmation).toContain('To: "Pat Quinn" <pat@example.org>');
    expect(confirmation).toContain('From: "Village of Demo" <');
    expect(confirmation).toContain(`until ${row?.initialResponseDue ?? '?'} to reply`);
    expect(confirmation).toContain(`${stack.url}/p/demo/status?id=${displayId}`);
    expect(confirmation).toContain('Questions: (555) 010-0100 ext. 2 or clerk@demo.example');

    const staffPage = await stack.browser.context.newPage();
    await signInThroughAuthenticator(staffPage, `${stack.url}/requests/${requestId}`, 'rao@demo.example', PASSWORD);
    await staffPage.getByText(displayId).first().waitFor();
    await staffPage
      .getByText(row?.initialResponseDue ?? '?')
      .first()
      .waitFor();
    await staffPage.screenshot({ path: join(results, 'portal-request-on-staff-side.png'), fullPage: true });
    await staffPage.close();
  });

  it('looks the request up, refuses a wrong address alike, and downloads the records released to it', async () => {
    const page = await open(`/p/demo/status?id=${encodeURIComponent(displayId)}`);
    const reference = page.getByLabel('Confirmation number');
    await reference.waitFor();
    expect(await page.title()).toMatch(/^Request status — \S.*$/);
    expect(await reference.inputValue()).toBe(displayId);
    expect(await page.getByLabel('The email you used').inputValue()).toBe('');
    await expectAccessible(page, 'the status look-up');

    await page.getByLabel('The email you used').fill('someone@example.org');
    await page.getByRole('button', { name: 'Check status' }).click();
    await page.getByRole('heading', { level: 2, name: 'We could not find that request' }).waitFor();
    await expectAccessible(page, 'a look-up that found nothing');

    await page.getByLabel('The email you used').fill('PAT@example.org');
    await page.getByRole('button', { name: 'Check status' }).click();
    await page.getByRole('heading', { level: 2, name: `Request ${displayId}` }).waitFor();
    expect(await page.locator('dl dd').first().textContent()).toBe('Received — being reviewed');
    await page.getByRole('button', { name: 'Check for your records' }).click();
    await page.getByText('There are no records available to download for this request yet.', { exact: false }).waitFor();

    await releaseRecord();
    await page.getByRole('button', { name: 'Check for your records' }).click();
    await page.getByRole('heading', { level: 4, name: 'Your records are ready' }).waitFor();
    await expectAccessible(page, 'the released records on the status page');
    await page.screenshot({ path: join(results, 'portal-status-records.png'), fullPage: true });
    expect(await downloaded(page, page.getByRole('link', { name: 'plough-log.txt' }))).toBe(RECORD);
  });

  it('lists a published release in the reading room for anyone to download', async () => {
    const page = await open('/p/demo/library');
    await page.getByRole('heading', { level: 2, name: 'No released records are published yet' }).waitFor();
    expect(await page.title()).toMatch(/^Released records — \S.*$/);
    await expectAccessible(page, 'an empty reading room');

    const { listReleasesByRequest } = await query<{ listReleasesByRequest: { items: { id: string }[] } }>(
      'query ($r: ID!) { listReleasesByRequest(requestId: $r) { items { id } } }',
      { r: requestId },
    );
    await query('mutation ($id: ID!) { publishToLibrary(releaseId: $id, publish: true) }', { id: listReleasesByRequest.items[0]?.id });
    await page.reload();
    await page.getByRole('heading', { level: 3, name: displayId }).waitFor();
    // the day it went out, in words, not an instant
    const card = page.locator('.portal-library-list > li').filter({ hasText: displayId });
    expect(await card.locator('p').first().innerText()).toMatch(/^Released [A-Z][a-z]+ \d{1,2}, \d{4}$/);
    await expectAccessible(page, 'the reading room');
    await page.screenshot({ path: join(results, 'portal-library.png'), fullPage: true });
    expect(await downloaded(page, page.getByRole('link', { name: 'plough-log.txt' }))).toBe(RECORD);
  });

  it('opens a mailed release link, and tells a link without its secret and an unknown portal apart', async () => {
    const { listReleasesByRequest } = await query<{ listReleasesByRequest: { items: { id: string }[] } }>(
      'query ($r: ID!) { listReleasesByRequest(requestId: $r) { items { id } } }',
      { r: requestId },
    );
    await query('mutation ($id: ID!) { sendReleaseLink(op: "issue", releaseId: $id, email: "pat@example.org") }', { id: listReleasesByRequest.items[0]?.id });
    const link = /https:\/\/\S+\/release-review\?s=\S+&k=\S+/.exec(mailWith('/release-review?s='))?.[0] ?? '';
    const path = link.slice(link.indexOf('/release-review'));
    const page = await open(path);
    await page.getByRole('heading', { level: 2, name: 'Your records are ready' }).waitFor();
    await expectAccessible(page, 'the release-review page');
    await page.screenshot({ path: join(results, 'portal-release-review.png'), fullPage: true });
    expect(await downloaded(page, page.getByRole('link', { name: 'plough-log.txt' }))).toBe(RECORD);

    const noSecret = await open(path.replace(/&k=\S+$/, ''));
    await noSecret.getByText('This page needs the link the agency emailed you.', { exact: false }).waitFor();
    await expectAccessible(noSecret, 'a release link without its secret');
    const unknown = await open('/p/no-such-town');
    await unknown.getByRole('heading', { level: 1, name: 'This records-request portal is not available' }).waitFor();
    expect(await unknown.title()).toBe('This records-request portal is not available');
    await expectAccessible(unknown, 'the unavailable portal');
  });

  it('shows every release on a shelf longer than a page, each in a card of its own', async () => {
    // 200 more releases of the same request, beside the one published above
    const releases = Array.from({ length: 200 }, (_, i) => {
      const sentAt = new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString();
      return { requestId, status: 'sent', fileCount: 0, sentAt, expiresAt: '2999-01-01T00:00:00Z', publishedToLibrary: true };
    });
    insertRows(stack.dataDir, 'demo', 'ReleasePackage', releases);
    const page = await open('/p/demo/library');
    const cards = page.locator('.portal-library-list > li');
    await expect.poll(() => cards.count(), { timeout: 60_000 }).toBe(201);
    expect(await page.getByRole('heading', { level: 3, name: displayId }).count()).toBe(201);
    // the newest first: the release with its record, then the oldest of the rest last
    expect(await cards.first().getByRole('link', { name: 'plough-log.txt' }).count()).toBe(1);
    // sent at midnight UTC on New Year's Day: the last evening of 2025 where the agency is
    expect(await cards.last().innerText()).toContain('Released December 31, 2025');
    await page.close();
  });
});
