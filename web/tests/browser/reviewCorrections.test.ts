// Changing a decision in the review queue, in Chromium against a started service: a file
// waiting for black-out is sent back to review and decided again (a video too, which has
// no black-out of its own); a blacked-out copy that an appeal reopened is kept, or
// discarded so that its original is decided afresh; a records officer corrects a finished
// black-out that was not released, so its original is blacked out again, and restores a
// removed empty file.
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { seedRequest, storeFileBytes, uploadRequestFile } from './seedRows';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const results = join(web, 'test-results');

let stack: ServiceStack;
let operator = '';
let requestId = '';

async function query<T>(text: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operator, text, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

const fileRow = async (id: string) =>
  (
    await query<{ getFileNode: { state: string; scanState: string | null; pairedRedactedId: string | null } }>(
      'query ($id: ID!) { getFileNode(id: $id) { state scanState pairedRedactedId } }',
      { id },
    )
  ).getFileNode;

async function cleanUpload(name: string, contentType: string, body: string): Promise<string> {
  const id = await uploadRequestFile(stack, operator, requestId, name, contentType, Buffer.from(body, 'latin1'));
  await expect.poll(async () => (await fileRow(id)).scanState, { interval: 100 }).toBe('clean');
  return id;
}

const decide = (id: string, to: string) =>
  query('mutation ($f: ID!, $t: String!) { transitionFileNode(fileId: $f, expectedState: "internal_pending_review", to: $t) }', { f: id, t: to });

let page: Page | undefined;
async function queue(): Promise<Page> {
  if (page === undefined) {
    page = await stack.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 1000 });
    // the removal and correction prompts are answered yes
    page.on('dialog', (d) => void d.accept());
    await signInThroughAuthenticator(page, `${stack.url}/review`, 'rao@demo.example', PASSWORD);
  } else {
    await page.goto(`${stack.url}/review`);
  }
  await page.getByRole('heading', { name: 'Files to review' }).waitFor();
  return page;
}

/** An original sent for black-out and its copy, paired once the copy's bytes are stored. */
async function blackedOut(name: string): Promise<{ original: string; copy: string }> {
  const original = await cleanUpload(name, 'application/pdf', `%PDF-1.4 ${name} naming a witness`);
  await decide(original, 'needs_redaction');
  const copyBody = Buffer.from(`%PDF-1.4 ${name} naming XXXXXXXXX`, 'latin1');
  const copyName = name.replace(/\.pdf$/, ' (redacted).pdf');
  const copy = (
    await query<{ createRedactedArtifact: { id: string } }>(
      'mutation ($o: ID!, $h: String!, $s: Int!, $n: String!) { createRedactedArtifact(originalId: $o, contentHash: $h, size: $s, name: $n, contentType: "application/pdf") { id } }',
      { o: original, h: createHash('sha256').update(copyBody).digest('hex'), s: copyBody.length, n: copyName },
    )
  ).createRedactedArtifact.id;
  await storeFileBytes(stack, operator, copy, 'application/pdf', copyBody);
  await expect
    .poll(
      async () => {
        const row = await fileRow(copy);
        return [row.state, row.scanState];
      },
      { interval: 100 },
    )
    .toEqual(['redacted', 'clean']);
  return { original, copy };
}

const awaitingCard = (p: Page, name: string) =>
  p.locator('section', { has: p.getByRole('heading', { name: 'Waiting to be blacked out' }) }).getByRole('article', { name });

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'review-corrections',
    demo: true,
  });
  operator = stack.mintToken('demo', 'corrections-operator', ['tenant-admin', 'reviewer', 'rao']);
  ({ id: requestId } = seedRequest(stack, {
    displayId: 'REQ-2026-0610',
    status: 'assembling',
    requesterName: 'Ari Lane',
    sourceText: 'Memos and video of the council meeting.',
    arrival: { date: '2026-11-02', minutes: 600, utc: '2026-11-02T15:00:00.000Z' },
  }));
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('changing a decision in the review queue', () => {
  it('sends a file back from black-out and decides it again, a video included', async () => {
    const memo = await cleanUpload('memo.pdf', 'application/pdf', '%PDF-1.4 a memo');
    const clip = await cleanUpload('meeting.mp4', 'video/mp4', 'not really a video');
    await decide(memo, 'needs_redaction');
    await decide(clip, 'needs_redaction');

    const p = await queue();
    const memoCard = awaitingCard(p, 'memo.pdf');
    await memoCard.waitFor();
    // every in-app kind offers the black-out in another program beside its own
    expect(await memoCard.getByRole('button').allInnerTexts()).toEqual(['Black out (document)', 'Black out in another program', 'Send back to review']);
    const clipCard = awaitingCard(p, 'meeting.mp4');
    expect(await clipCard.getByRole('button').allInnerTexts()).toEqual(['Send back to review']);
    await expectAccessible(p, 'the files waiting to be blacked out');
    await p.screenshot({ path: join(results, 'review-send-back.png'), fullPage: true });

    await memoCard.getByRole('button', { name: 'Send back to review' }).click();
    const pending = p.getByRole('article', { name: 'memo.pdf' }).filter({ has: p.getByRole('button', { name: 'OK to release', exact: true }) });
    await pending.getByRole('button', { name: 'OK to release', exact: true }).click();
    await pending.waitFor({ state: 'detached' });
    expect((await fileRow(memo)).state).toBe('cleared');

    await clipCard.getByRole('button', { name: 'Send back to review' }).click();
    const clipPending = p.getByRole('article', { name: 'meeting.mp4' });
    await clipPending.getByRole('button', { name: "Keep private — don't release" }).click();
    await clipPending.getByRole('group', { name: 'Standard legal reasons' }).getByRole('checkbox').first().check();
    await clipPending.getByRole('button', { name: "Keep private — don't release" }).click();
    await clipPending.waitFor({ state: 'detached' });
    expect((await fileRow(clip)).state).toBe('withheld');
  });

  it('keeps a blacked-out copy an appeal reopened, or discards it so its original is decided afresh', async () => {
    const kept = await blackedOut('kept.pdf');
    const redone = await blackedOut('redone.pdf');
    const appeal = stack.insertRow('Appeal', { requestId, contested: 'denial', receivedAt: '2026-11-20', status: 'received' });
    await query('mutation ($i: UpdateAppealInput!) { updateAppeal(input: $i) { id } }', {
      i: { id: appeal, status: 'determined', determinationKind: 'reversed', determinationReason: 'Nothing here is exempt.', determinedAt: '2026-11-24' },
    });
    for (const id of [kept.original, kept.copy, redone.original, redone.copy]) expect((await fileRow(id)).state).toBe('internal_pending_review');

    const p = await queue();
    await p.getByRole('article', { name: 'kept (redacted).pdf' }).getByRole('button', { name: 'Keep this blacked-out copy' }).click();
    await p.getByRole('article', { name: 'kept (redacted).pdf' }).waitFor({ state: 'detached' });
    await p.getByRole('article', { name: 'kept.pdf' }).waitFor({ state: 'detached' });
    expect((await fileRow(kept.copy)).state).toBe('redacted');
    expect(await fileRow(kept.original)).toMatchObject({ state: 'locked_internal', pairedRedactedId: kept.copy });

    const redoneOriginal = p.getByRole('article', { name: 'redone.pdf' });
    expect(await redoneOriginal.getByRole('button', { name: 'OK to release', exact: true }).isDisabled()).toBe(true);
    await p.getByRole('article', { name: 'redone (redacted).pdf' }).getByRole('button', { name: 'Discard this copy' }).click();
    await p.getByRole('article', { name: 'redone (redacted).pdf' }).waitFor({ state: 'detached' });
    // with no copy standing, the original may now be released whole
    await redoneOriginal.getByText('Its blacked-out copy').waitFor({ state: 'detached' });
    await redoneOriginal.getByRole('button', { name: 'OK to release', exact: true }).click();
    await redoneOriginal.waitFor({ state: 'detached' });
    expect(await fileRow(redone.original)).toMatchObject({ state: 'cleared', pairedRedactedId: null });
    expect((await fileRow(redone.copy)).state).toBe('discarded');
  });

  it('corrects a finished black-out that was not released, and restores a removed empty file', async () => {
    const { original: scan, copy } = await blackedOut('scan.pdf');
    // one file whose bytes never came, one with bytes: only the empty one can be removed as empty
    const empty = await uploadRequestFile(stack, operator, requestId, 'empty.txt', 'text/plain');
    await cleanUpload('letter.txt', 'text/plain', 'Dear council');

    const p = await queue();
    const emptyCard = p.getByRole('article', { name: 'empty.txt' });
    await emptyCard.waitFor();
    expect(await p.getByRole('article', { name: 'letter.txt' }).getByRole('button', { name: 'Remove — file is empty' }).count()).toBe(0);
    await emptyCard.getByRole('button', { name: 'Remove — file is empty' }).click();
    await emptyCard.waitFor({ state: 'detached' });
    expect((await fileRow(empty)).state).toBe('discarded');

    const corrections = p.locator('details', { hasText: 'Correct a finished decision' });
    await corrections.locator('summary').click();
    await corrections.getByRole('listitem', { name: 'scan (redacted).pdf' }).waitFor();
    await expectAccessible(p, 'the corrections of finished decisions');
    await p.screenshot({ path: join(results, 'review-corrections.png'), fullPage: true });

    await corrections.getByRole('listitem', { name: 'scan (redacted).pdf' }).getByRole('button', { name: 'Correct this black-out' }).click();
    await awaitingCard(p, 'scan.pdf').getByRole('button', { name: 'Black out (document)' }).waitFor();
    expect((await fileRow(copy)).state).toBe('discarded');
    expect(await fileRow(scan)).toMatchObject({ state: 'needs_redaction', pairedRedactedId: null });

    await p
      .locator('details', { hasText: 'Correct a finished decision' })
      .getByRole('listitem', { name: 'empty.txt' })
      .getByRole('button', { name: 'Restore to review' })
      .click();
    await p.getByRole('article', { name: 'empty.txt' }).waitFor();
    expect((await fileRow(empty)).state).toBe('internal_pending_review');
  });
});
