// A mailbox export in Chromium against a started service: uploaded as one file, it is
// opened into its messages and attachment (a Latin-1 encoded subject read as written),
// shown on the queue as a container card, reviewed message by message in its inbox,
// decided in bulk, and blacked out from the inbox.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildZip } from '../../review/containers/fixtures/buildZip';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { drag } from './boxDrag';
import { uploadRequestFile } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const results = join(web, 'test-results');
const mbox = readFileSync(join(web, '../testdata/containers/two-messages.mbox'));

let stack: ServiceStack;
let requestId = '';
let mailboxId = '';
let copyId = '';
let plainId = '';
let climbId = '';
let brokenId = '';
let page: Page;

async function fileState(id: string): Promise<string> {
  const answer = await stack.graphql<{ getFileNode: { state: string } }>(
    stack.mintToken('demo', 'inbox-operator', ['tenant-admin']),
    'query ($id: ID!) { getFileNode(id: $id) { state } }',
    { id },
  );
  return answer.data?.getFileNode.state ?? '';
}

/** The states of a container's items by name. */
async function itemStates(containerId: string): Promise<Record<string, string>> {
  const answer = await stack.graphql<{ listFileNodes: { items: { name: string; state: string }[] } }>(
    stack.mintToken('demo', 'inbox-operator', ['tenant-admin']),
    'query ($p: ID!) { listFileNodes(filter: { parentFileId: { eq: $p } }, limit: 100) { items { name state } } }',
    { p: containerId },
  );
  return Object.fromEntries((answer.data?.listFileNodes.items ?? []).map((i) => [i.name, i.state]));
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'container-inbox',
    demo: true,
  });
  mkdirSync(results, { recursive: true });
  const operator = stack.mintToken('demo', 'inbox-operator', ['tenant-admin']);
  requestId = stack.insertRow('Request', { displayId: 'REQ-2026-0412', status: 'assembling', requesterName: 'Dana Reyes', initialResponseDue: '2026-11-20' });
  mailboxId = await uploadRequestFile(stack, operator, requestId, 'clerk-export.mbox', 'application/mbox', mbox);
  // a second copy of the export, decided in bulk
  copyId = await uploadRequestFile(stack, operator, requestId, 'deputy-export.mbox', 'application/mbox', mbox);
  plainId = await uploadRequestFile(stack, operator, requestId, 'memo.txt', 'text/plain', Buffer.from('A memo.'));
  // archives the service refuses to unpack: an entry that climbs out of its folder, and a damaged one
  climbId = await uploadRequestFile(
    stack,
    operator,
    requestId,
    'climb.zip',
    'application/zip',
    Buffer.from(
      buildZip([
        { name: '../evil.txt', data: 'no' },
        { name: 'ok.txt', data: 'fine' },
      ]),
    ),
  );
  brokenId = await uploadRequestFile(
    stack,
    operator,
    requestId,
    'broken.zip',
    'application/zip',
    Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), Buffer.alloc(200, 'z')]),
  );
  // a container the service has not got to yet
  stack.insertRow('FileNode', {
    requestId,
    name: 'waiting.zip',
    channel: 'container',
    containerState: 'pending',
    state: 'internal_pending_review',
    createdAt: '2026-01-01T00:00:00Z',
  });
  page = await stack.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 1000 });
  await signInThroughAuthenticator(page, `${stack.url}/review`, 'reviewer@demo.example', PASSWORD);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('a mailbox on the review queue and in its inbox', () => {
  it('shows the container card with its unpacking state and items', async () => {
    await page.getByRole('heading', { name: 'Files to review' }).waitFor();
    const card = page.getByRole('article', { name: 'clerk-export.mbox' });
    await card.waitFor();
    const text = (await card.textContent()) ?? '';
    expect(text).toContain('Mailbox / archive');
    expect(text).toContain('REQ-2026-0412');
    expect(text).toContain('0 of 3 reviewed');
    expect(text).toContain('3 still to review of 3');
    expect(await card.getByRole('button', { name: 'Re-extract clerk-export.mbox' }).isDisabled()).toBe(false);

    const waiting = page.getByRole('article', { name: 'waiting.zip' });
    expect(await waiting.textContent()).toContain('waiting to unpack…');
    const busy = waiting.getByRole('button', { name: 'Re-extracting… waiting.zip' });
    expect(await busy.isDisabled()).toBe(true);
    expect(await waiting.getByRole('link', { name: 'Open mailbox' }).count()).toBe(0);

    await card.getByRole('button', { name: 'Show items' }).click();
    await card.getByRole('article', { name: 'permit.pdf' }).waitFor();
    expect(await card.getByRole('article').count()).toBe(3);
    await expectAccessible(page, 'the queue with a mailbox opened');
    await page.screenshot({ path: join(results, 'container-card.png'), fullPage: true });
  });

  it('reviews the mailbox message by message', async () => {
    await page.getByRole('article', { name: 'clerk-export.mbox' }).getByRole('link', { name: 'Open mailbox' }).click();
    await page.getByRole('heading', { name: 'clerk-export.mbox', level: 1 }).waitFor();
    expect(await page.getByText('0 of 3 reviewed').count()).toBe(1);
    const list = page.getByRole('region', { name: 'Messages', exact: true });
    const cafe = list.getByRole('button', { name: /^Café permit/ });
    const budget = list.getByRole('button', { name: /^Budget question/ });
    // the earliest message is selected; its row names its sender, date and attachment
    expect(await cafe.getAttribute('aria-current')).toBe('true');
    expect(await cafe.innerText()).toContain('Alice Able <alice@example.org> · Mar 2, 2026 · 1 attachment (1 pending)');
    expect(await list.getByRole('list', { name: 'Pending attachments of Café permit' }).innerText()).toContain('permit.pdf');

    const details = page.getByRole('region', { name: 'Message details', exact: true });
    expect(await details.innerText()).toContain('Village Clerk <clerk@village.example>');
    // 15:00 UTC, read in the agency's zone (New York)
    expect(await details.innerText()).toContain('Mar 2, 2026, 10:00 AM');
    const attachments = page.getByRole('region', { name: 'Attachments (1)' });
    await attachments.getByRole('article', { name: 'permit.pdf' }).waitFor();
    await expectAccessible(page, 'the inbox with the first message');
    await page.screenshot({ path: join(results, 'container-inbox.png'), fullPage: true });

    const message = page.getByRole('region', { name: 'Message', exact: true });
    // the message's own card reads its date in the agency's zone too, not as stored
    const messageCard = await message.getByRole('article', { name: 'message-1.txt' }).innerText();
    expect(messageCard).toContain('· Mar 2, 2026, 10:00 AM');
    expect(messageCard).not.toMatch(/\d{4}-\d{2}-\d{2}T/);
    await message.getByRole('article', { name: 'message-1.txt' }).getByRole('button', { name: 'OK to release', exact: true }).click();
    await expect.poll(async () => message.getByRole('article', { name: 'message-1.txt' }).innerText()).toContain('decided by');
    // the decision is said in the reading pane, and focus goes on to the item still to decide
    const pane = page.locator('.rv-inbox-pane');
    await pane.getByRole('status').filter({ hasText: 'message-1.txt: OK to release.' }).waitFor();
    const focusedCard = () => page.evaluate(() => document.activeElement?.closest('article')?.getAttribute('aria-label') ?? document.activeElement?.tagName);
    await expect.poll(focusedCard).toBe('permit.pdf');

    // a refused decision shows right after its item, in view and focused, not over the page
    await page.route('**/graphql', (route) =>
      (route.request().postData() ?? '').includes('transitionFileNode')
        ? route.fulfill({
            status: 200,
            contentType: 'application/json',
            body: JSON.stringify({ data: null, errors: [{ message: 'file was changed by someone else' }] }),
          })
        : route.continue(),
    );
    await attachments.getByRole('article', { name: 'permit.pdf' }).getByRole('button', { name: 'OK to release', exact: true }).click();
    const refusal = page.getByRole('alert').filter({ hasText: 'Something went wrong' });
    await refusal.waitFor();
    await page.unroute('**/graphql');
    expect(await refusal.count()).toBe(1);
    expect(await refusal.evaluate((el) => el.previousElementSibling?.getAttribute('aria-label'))).toBe('permit.pdf');
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top < innerHeight)).toBe(true);
    await expectAccessible(page, 'the inbox with a refused decision');

    await attachments.getByRole('article', { name: 'permit.pdf' }).getByRole('button', { name: 'OK to release', exact: true }).click();
    await page.getByText('2 of 3 reviewed').waitFor();
    // with nothing left to decide in this message, the result takes focus
    await expect
      .poll(() =>
        page.evaluate(() => (document.activeElement?.getAttribute('role') === 'status' ? document.activeElement.textContent : document.activeElement?.tagName)),
      )
      .toContain('permit.pdf: OK to release.');
    expect(await list.getByRole('list', { name: 'Pending attachments of Café permit' }).count()).toBe(0);

    await budget.click();
    expect(await budget.getAttribute('aria-current')).toBe('true');
    const second = message.getByRole('article', { name: 'message-2.txt' });
    expect(await second.innerText()).toContain('re: Budget question');
    await second.getByRole('button', { name: 'Black out parts first', exact: true }).click();
    await page.getByText('3 of 3 reviewed').waitFor();
    await message.getByRole('article', { name: 'message-2.txt' }).getByText('Needs blacking out').waitFor();
    // every item is decided, but one still waits to be blacked out
    expect(await page.getByRole('link', { name: 'Ready to release →' }).count()).toBe(0);
    expect(await fileState(mailboxId)).toBe('internal_pending_review');

    await page.getByLabel('Show by decision').selectOption('needs_redaction');
    expect(await list.getByRole('button').allInnerTexts()).toEqual([expect.stringMatching(/^Budget question/)]);
    await page.getByLabel('Show by decision').selectOption('all');
    await page.getByLabel('Show by sender').selectOption('Alice Able <alice@example.org>');
    expect(await list.getByRole('button').allInnerTexts()).toEqual([expect.stringMatching(/^Café permit/)]);
    await page.getByLabel('Show by decision').selectOption('unreviewed');
    await list.getByText('No items match this filter.').waitFor();
    await expectAccessible(page, 'the inbox filtered to nothing');
    await page.screenshot({ path: join(results, 'container-inbox-decided.png'), fullPage: true });
  });

  it('decides ticked messages and attachments in one bulk action', async () => {
    await page.goto(`${stack.url}/review/inbox/${copyId}`);
    await page.getByRole('heading', { name: 'deputy-export.mbox', level: 1 }).waitFor();
    const list = page.getByRole('region', { name: 'Messages', exact: true });
    const bar = page.getByRole('region', { name: 'Bulk actions' });
    expect(await bar.count()).toBe(0);

    // the list's box and the reading pane's card box tick the same item
    await list.getByRole('checkbox', { name: 'Select Café permit for bulk actions' }).check();
    const card = page.getByRole('region', { name: 'Message', exact: true }).getByRole('article', { name: 'message-1.txt' });
    expect(await card.getByRole('checkbox', { name: 'Select message-1.txt for bulk actions' }).isChecked()).toBe(true);
    await list.getByRole('checkbox', { name: 'Select attachment permit.pdf for bulk actions' }).check();
    expect(await bar.getByRole('status').innerText()).toBe('2 selected');
    expect(await bar.getByRole('button', { name: 'Select all 3' }).count()).toBe(1);

    await bar.getByRole('button', { name: 'OK to release', exact: true }).click();
    expect(await bar.innerText()).toContain('OK to release — applying to 2 of 2 selected');
    await bar.getByRole('button', { name: 'Apply to 2' }).click();
    await page.getByText('2 files set to “ok to release”').waitFor();
    await page.getByText('2 of 3 reviewed').waitFor();
    // the applied items left the selection, so the bar is gone
    expect(await bar.count()).toBe(0);
    expect(await itemStates(copyId)).toEqual({ 'message-1.txt': 'cleared', 'permit.pdf': 'cleared', 'message-2.txt': 'internal_pending_review' });

    // "Select all" under a filter takes only the undecided items of the shown rows
    await page.getByLabel('Show by sender').selectOption('Bob Baker <bob@example.org>');
    await list.getByRole('checkbox', { name: 'Select Budget question for bulk actions' }).check();
    expect(await bar.getByRole('button', { name: /^Select all/ }).count()).toBe(0);
    await bar.getByRole('button', { name: "Keep private — don't release" }).click();
    expect(await bar.getByRole('button', { name: 'Apply to 1' }).isDisabled()).toBe(true);
    await bar.getByRole('button', { name: 'Cancel' }).click();
    await bar.getByRole('button', { name: 'Clear selection' }).click();
    expect(await bar.count()).toBe(0);
    await expectAccessible(page, 'the inbox after a bulk decision');
    await page.screenshot({ path: join(results, 'container-inbox-bulk.png'), fullPage: true });
  });

  it('blacks out a message from the inbox and reloads it', async () => {
    await page.goto(`${stack.url}/review/inbox/${mailboxId}`);
    await page.getByRole('heading', { name: 'clerk-export.mbox', level: 1 }).waitFor();
    await page
      .getByRole('region', { name: 'Messages', exact: true })
      .getByRole('button', { name: /^Budget question/ })
      .click();
    const message = page.getByRole('region', { name: 'Message', exact: true });
    await message.getByRole('article', { name: 'message-2.txt' }).getByRole('button', { name: 'Black out (email)' }).click();
    const dialog = page.getByRole('dialog', { name: 'Black out email: message-2.txt' });
    const sheet = dialog.locator('.box-editor-page').first();
    await sheet.waitFor();
    await drag(page, sheet, [0.02, 0.02], [0.98, 0.1]);
    await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
    await dialog.waitFor({ state: 'detached' });
    // the reload shows the item decided, with nothing left to black out
    await page.getByRole('link', { name: 'Ready to release →' }).waitFor();
    expect(await message.getByRole('button', { name: 'Black out (email)' }).count()).toBe(0);
    expect((await itemStates(mailboxId))['message-2.txt']).toBe('locked_internal');
  });

  it('decides an archive that would not unpack as one file, on the queue and in its inbox', async () => {
    await page.goto(`${stack.url}/review`);
    const climb = page.getByRole('article', { name: 'climb.zip' });
    await climb.waitFor();
    expect(await climb.innerText()).toContain("Couldn't be unpacked: the archive holds an entry with an unsafe path: ../evil.txt.");
    for (const name of ['Black out in another program', "Keep private — don't release", 'Remove'])
      expect(await climb.getByRole('button', { name, exact: true }).isDisabled()).toBe(false);
    await expectAccessible(page, 'the queue with an archive that would not unpack');
    await climb.getByRole('button', { name: "Keep private — don't release" }).click();
    await climb.getByRole('checkbox').first().check();
    await climb
      .getByRole('group', { name: /Reasons to keep this private/ })
      .getByRole('button', { name: "Keep private — don't release" })
      .click();
    await expect.poll(() => fileState(climbId)).toBe('withheld');
    await climb.waitFor({ state: 'detached' });

    // its inbox is no dead end: the reason and the same decisions as a whole
    await page.goto(`${stack.url}/review/inbox/${brokenId}`);
    const broken = page.getByRole('article', { name: 'broken.zip' });
    await broken.waitFor();
    expect(await broken.innerText()).toMatch(/Couldn't be unpacked: the archive is damaged/);
    await broken.getByRole('button', { name: 'Black out in another program', exact: true }).click();
    await expect.poll(() => fileState(brokenId)).toBe('needs_redaction');
    await broken.getByText('Needs blacking out').waitFor();
    await broken.getByRole('button', { name: 'Black out in another program' }).click();
    await page.getByRole('dialog', { name: 'Black out in another program: broken.zip' }).waitFor();
  });

  it('says so when the address names no mailbox', async () => {
    await page.goto(`${stack.url}/review/inbox/${plainId}`);
    await page.getByRole('heading', { name: 'Mailbox not found' }).waitFor();
    expect(await page.getByText("This mailbox or archive couldn't be found.").count()).toBe(1);
    expect(await page.getByRole('link', { name: 'Back to files to review' }).getAttribute('href')).toBe('/review');
    await expectAccessible(page, 'a file that is not a mailbox');
  });
});
