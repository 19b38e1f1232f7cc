// A long review queue in Chromium against a started service: it draws only a window of its
// cards yet tells how many there are, a bulk decision over a filter reaches every filtered
// file (not only the drawn ones), and the keyboard reaches the last card, decides it and
// lands on the card that takes its place. A large mailbox's message list is drawn the same way.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { insertRows } from '../support/standIn.mjs';
import { signedInPage, startServiceStack, type ServiceStack } from './serviceStack';

// the first request's files are decided in bulk, the second's one by one
const BULK = 60;
const LONG = 240;
const MESSAGES = 150;
const name = (n: number) => `file-${String(n).padStart(3, '0')}.txt`;
let stack: ServiceStack;
let page: Page;
let operator = '';

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'long-review-queue',
    demo: { sampleRequests: false },
    seed: (_run, dataDir) => {
      const arrivalAt = '2025-03-03T15:00:00.000Z';
      const requests = ['REQ-2025-00001', 'REQ-2025-00002'].map((displayId, i) => ({
        id: `req-${i + 1}`,
        displayId,
        status: 'assembling',
        requesterName: `Requester ${i + 1}`,
        sourceText: 'records',
        arrivalAt,
        initialResponseDue: '2030-01-01',
      }));
      const files: Record<string, unknown>[] = [];
      // received in name order, the first request's files first
      for (let n = 1; n <= BULK + LONG; n++) {
        const createdAt = new Date(Date.UTC(2025, 2, 4) + n * 60_000).toISOString();
        files.push({
          requestId: n <= BULK ? 'req-1' : 'req-2',
          name: name(n),
          contentType: 'text/plain',
          size: 100 + n,
          state: 'internal_pending_review',
          scanState: 'clean',
          createdAt,
        });
      }
      // an unpacked mailbox of the second request, one message a minute
      files.push({
        id: 'mbox-1',
        requestId: 'req-2',
        name: 'mailbox.mbox',
        channel: 'container',
        containerState: 'exploded',
        containerChildCount: MESSAGES,
        state: 'cleared',
        createdAt: '2025-03-04T00:00:00.000Z',
      });
      for (let n = 1; n <= MESSAGES; n++) {
        const date = new Date(Date.UTC(2025, 1, 1) + n * 60_000).toISOString();
        const threadMetaJson = JSON.stringify({ subject: `Message ${n}`, from: 'clerk@town.example', date, messageIndex: n - 1 });
        files.push({
          requestId: 'req-2',
          parentFileId: 'mbox-1',
          containerItemKind: 'message',
          name: `message-${n}.txt`,
          threadMetaJson,
          contentType: 'text/plain',
          size: 10,
          state: 'internal_pending_review',
          scanState: 'clean',
        });
      }
      for (const [model, lines] of [
        ['Request', requests],
        ['FileNode', files],
      ] as const) {
        insertRows(dataDir, 'demo', model, lines);
      }
    },
    serveArgs: ['--sweep-seconds', '86400'],
  });
  operator = stack.mintToken('demo', 'long-queue-operator', ['tenant-admin']);
  page = await signedInPage(stack, 'rao', '/review');
  const guide = page.getByRole('button', { name: 'Got it' });
  if (await guide.isVisible()) await guide.click();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const cards = () => page.getByRole('region', { name: 'Files waiting for a decision' });
const drawn = () => cards().locator('li:not(.row-spacer)');
const count = () => page.locator('.rv-count').innerText();
const focusedCard = () =>
  page.evaluate(() => document.activeElement?.closest('article.rv-card')?.getAttribute('aria-label') ?? document.activeElement?.tagName);

async function withheldCount(): Promise<number> {
  const answer = await stack.graphql<{ listFileNodes: { items: { id: string }[] } }>(
    operator,
    'query { listFileNodes(filter: { state: { eq: "withheld" } }, limit: 1000) { items { id } } }',
  );
  return answer.data?.listFileNodes.items.length ?? -1;
}

const KEEP_PRIVATE = "Keep private — don't release";

/** Keeps a file private with the first standard reason, by keyboard alone (the files have no bytes to release). */
async function withholdByKeyboard(file: string) {
  const card = page.getByRole('article', { name: file });
  await card.getByRole('button', { name: KEEP_PRIVATE, exact: true }).focus();
  await page.keyboard.press('Enter');
  const form = card.getByRole('group', { name: /Reasons to keep this private/ });
  await form.getByRole('group', { name: 'Standard legal reasons' }).getByRole('checkbox').first().focus();
  await page.keyboard.press('Space');
  await form.getByRole('button', { name: KEEP_PRIVATE }).focus();
  await page.keyboard.press('Enter');
}

describe('a long review queue', () => {
  it('decides every file a filter shows in one bulk decision, drawn or not', { timeout: 600_000 }, async () => {
    await expect.poll(count, { timeout: 120_000 }).toBe(`${BULK + LONG} files`);
    expect(await drawn().count()).toBeLessThan(30);
    expect(await drawn().first().getAttribute('aria-setsize')).toBe(String(BULK + LONG));
    await expectAccessible(page, 'a long review queue');

    // the request filter is a field to type in: typing narrows its list, Enter takes the first match
    const picker = page.locator('div.rv-controls').getByRole('combobox', { name: 'Request' });
    await picker.fill('00001');
    const choices = page.locator('div.rv-controls').getByRole('listbox', { name: 'Request' });
    expect(await choices.getByRole('option').allInnerTexts()).toEqual(['REQ-2025-00001']);
    expect(await picker.getAttribute('aria-activedescendant')).toBe(await choices.getByRole('option').getAttribute('id'));
    await expectAccessible(page, 'the request filter open');
    await picker.press('Enter');
    await expect.poll(count).toBe(`Showing ${BULK} of ${BULK + LONG}`);
    expect(await picker.inputValue()).toBe('REQ-2025-00001');
    expect(await picker.getAttribute('aria-expanded')).toBe('false');
    expect(await drawn().count()).toBeLessThan(BULK);
    await page
      .getByRole('article', { name: name(1) })
      .getByRole('checkbox', { name: `Select ${name(1)} for bulk actions` })
      .check();
    const bar = page.getByRole('region', { name: 'Bulk actions' });
    await bar.getByRole('button', { name: `Select all ${BULK}` }).click();
    await bar.getByText(`${BULK} selected`).waitFor();
    await bar.getByRole('button', { name: KEEP_PRIVATE }).click();
    expect(await bar.innerText()).toContain(`${KEEP_PRIVATE} — applying to ${BULK} of ${BULK} selected`);
    await bar.getByRole('checkbox').first().check();
    await bar.getByRole('button', { name: `Apply to ${BULK}` }).click();
    const done = page.getByRole('status').filter({ hasText: 'Bulk action done' });
    await done.waitFor({ timeout: 120_000 });
    expect(await done.innerText()).toContain(`${BULK} files set to “${KEEP_PRIVATE.toLowerCase()}”`);
    expect(await withheldCount()).toBe(BULK);
    // the queue has taken the decisions in (and its controls stopped moving) before Reset is clicked
    await expect.poll(count).toBe(`Showing 0 of ${LONG}`);
    await page.getByRole('button', { name: 'Reset' }).click();
    await expect.poll(count).toBe(`${LONG} files`);
    await done.getByRole('button', { name: 'Dismiss' }).click();
  });

  it('reaches the last card by keyboard, decides it, and focus lands on the card drawn in its place', async () => {
    const last = name(BULK + LONG);
    const beforeLast = name(BULK + LONG - 1);
    await cards().focus();
    await page.keyboard.press('End');
    await expect.poll(() => drawn().last().getAttribute('aria-posinset')).toBe(String(LONG));
    expect(await drawn().last().getByRole('article').getAttribute('aria-label')).toBe(last);
    expect(await drawn().count()).toBeLessThan(30);

    // the card before the last: focus goes on to the last
    await withholdByKeyboard(beforeLast);
    await expect.poll(count).toBe(`${LONG - 1} files`);
    await expect.poll(focusedCard).toBe(last);
    // the last card: focus goes back to the one before it
    await withholdByKeyboard(last);
    await expect.poll(count).toBe(`${LONG - 2} files`);
    await expect.poll(focusedCard).toBe(name(BULK + LONG - 2));
    expect(await drawn().last().getAttribute('aria-setsize')).toBe(String(LONG - 2));
    expect(await withheldCount()).toBe(BULK + 2);

    // and back to the top by keyboard
    await cards().focus();
    await page.keyboard.press('Home');
    await expect.poll(() => drawn().first().getByRole('article').getAttribute('aria-label')).toBe(name(BULK + 1));
  });

  it("draws a window of a large mailbox's messages and opens the last one reached by keyboard", async () => {
    await page.goto(`${stack.url}/review/inbox/mbox-1`);
    const list = page.getByRole('region', { name: 'Messages', exact: true });
    const rows = list.locator('li[aria-setsize]');
    await expect.poll(() => rows.first().getAttribute('aria-setsize'), { timeout: 120_000 }).toBe(String(MESSAGES));
    expect(await rows.count()).toBeLessThan(60);
    await list.focus();
    await page.keyboard.press('End');
    await expect.poll(() => rows.last().getAttribute('aria-posinset')).toBe(String(MESSAGES));
    await list.getByRole('button', { name: new RegExp(`^Message ${MESSAGES}\\b`) }).click();
    await page
      .getByRole('region', { name: 'Message details' })
      .getByRole('heading', { name: `Message ${MESSAGES}` })
      .waitFor();
    expect(await rows.count()).toBeLessThan(60);
    await expectAccessible(page, 'a large mailbox');
  });
});
