// Bulk decisions and the per-request search on the review queue, in Chromium against a
// started service: a phrase is found in a PDF and a message body with the match
// highlighted, the matches are kept private together, and a bulk clear skips the file
// whose virus check has not run.
import { createHash } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { seedRequest, storeFileBytes, uploadRequestFile, type SeededRequest } from './seedRows';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';

const results = join(web, 'test-results');

let stack: ServiceStack;
let operator = '';
let main: SeededRequest;
let other: SeededRequest;
const ids = new Map<string, string>();

function onePagePdf(line: string): Buffer {
  const stream = `BT /F1 18 Tf 72 700 Td (${line}) Tj ET`;
  return Buffer.from(
    '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n' +
      '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n' +
      `4 0 obj << /Length ${stream.length} >> stream\n${stream}\nendstream endobj\n` +
      '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n',
  );
}

const arrival = { date: '2026-12-01', minutes: 600, utc: '2026-12-01T15:00:00Z' };

async function fileState(id: string): Promise<{ state: string; exemptions: string[] | null }> {
  const answer = await stack.graphql<{ getFileNode: { state: string; exemptions: string[] | null } }>(
    operator,
    'query ($id: ID!) { getFileNode(id: $id) { state exemptions } }',
    { id },
  );
  return answer.data!.getFileNode;
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'bulk-search',
    demo: true,
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'bulk-operator', ['tenant-admin']);
  main = seedRequest(stack, { displayId: 'REQ-2026-0501', status: 'assembling', sourceText: 'Crash reports', arrival, requesterName: 'Pat Quinn' });
  other = seedRequest(stack, { displayId: 'REQ-2026-0502', status: 'assembling', sourceText: 'Permits', arrival, requesterName: 'Lee Park' });

  const add = async (request: SeededRequest, name: string, type: string, body?: Buffer) =>
    ids.set(name, await uploadRequestFile(stack, operator, request.id, name, type, body));
  await add(main, 'report.pdf', 'application/pdf', onePagePdf('Officer spoke with Jane Doe at 12 Main Street'));
  await add(main, 'message-1.txt', 'text/plain', Buffer.from('From: clerk@village.example\nSubject: crash\n\nThanks 😀 please call Jane   Doe tomorrow.'));
  await add(main, 'earlier.txt', 'text/plain', Buffer.from('Our earlier letter to Jane Doe.'));
  await add(main, 'minutes.txt', 'text/plain', Buffer.from('Board minutes, no names.'));
  await add(main, 'scan-later.txt', 'text/plain');
  await add(other, 'permit.txt', 'text/plain', Buffer.from('Permit for Jane Doe'));
  const decided = await stack.graphql(
    stack.mintToken('demo', 'earlier-reviewer', ['reviewer']),
    'mutation ($id: ID!) { transitionFileNode(fileId: $id, expectedState: "internal_pending_review", to: "cleared") }',
    { id: ids.get('earlier.txt') },
  );
  expect(decided.errors).toBeUndefined();

  // a mailbox with one message that still waits in its inbox
  const body = Buffer.from('Jane Doe wrote about the crash.');
  const root = stack.insertRow('FileNode', {
    requestId: main.id,
    name: 'mailbox.mbox',
    contentType: 'application/mbox',
    channel: 'container',
    containerState: 'unpacked',
    containerChildCount: 1,
    state: 'internal_pending_review',
    scanState: 'clean',
  });
  const child = stack.insertRow('FileNode', {
    requestId: main.id,
    parentFileId: root,
    name: 'message-2',
    containerItemKind: 'message',
    contentType: 'text/plain',
    size: body.length,
    contentHash: createHash('sha256').update(body).digest('hex'),
    state: 'internal_pending_review',
    scanState: 'pending',
  });
  await storeFileBytes(stack, operator, child, 'text/plain', body);
  ids.set('message-2', child);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

let page: Page | undefined;
async function queueAsReviewer(): Promise<Page> {
  if (page === undefined) {
    page = await signedInPage(stack, 'reviewer', '/review');
  } else {
    await page.goto(`${stack.url}/review`);
  }
  await page.getByRole('heading', { name: 'Files to review' }).waitFor();
  await page.getByRole('article', { name: 'minutes.txt' }).waitFor();
  return page;
}

describe('bulk decisions and the request search against the service', () => {
  it('finds a phrase across a request and keeps the matches private together', async () => {
    const p = await queueAsReviewer();
    const panel = p.getByRole('region', { name: 'Search this request' });
    const button = panel.getByRole('button', { name: 'Search', exact: true });
    await panel.getByRole('combobox', { name: 'Request' }).click();
    await panel.getByRole('option', { name: main.displayId, exact: true }).click();
    await panel.getByLabel('Search term').fill(' j ');
    expect(await button.isDisabled()).toBe(true);
    await panel.getByLabel('Search term').fill('jane doe');
    await panel.getByLabel('Search term').press('Enter');
    await panel.getByText(/of \d+ files matched\./).waitFor();
    // five files have text (the upload whose bytes never came and the mailbox itself have none)
    expect(await panel.getByText('4 of 5 files matched.').count()).toBe(1);
    expect(await panel.getByText('2 files in this request have no searchable text — check them yourself.').count()).toBe(1);

    const hits = panel.locator('.rv-hit');
    const hitNamed = (name: string) => hits.filter({ has: p.locator('.rv-hit-name', { hasText: name }) });
    for (const name of ['report.pdf', 'message-1.txt', 'earlier.txt', 'message-2'])
      expect(await hitNamed(name).locator('mark').innerText(), name).toMatch(/^Jane\s+Doe$/);
    // the emoji before the match counts as two code units; the highlight still lands on the name
    expect(await hitNamed('message-1.txt').locator('.rv-snippet').innerText()).toContain('Thanks 😀 please call Jane Doe tomorrow.');
    expect(await hitNamed('earlier.txt').innerText()).toContain('already decided — open the request to act');
    expect(await hitNamed('earlier.txt').getByRole('checkbox').count()).toBe(0);
    // a message still waiting in its mailbox is not "already decided"
    expect(await hitNamed('message-2').innerText()).not.toContain('already decided');
    expect(await hitNamed('message-2').getByRole('link', { name: 'open its inbox to act' }).count()).toBe(1);
    expect(await panel.getByText('permit.txt').count()).toBe(0);
    await expectAccessible(p, 'search results');

    await panel.getByRole('button', { name: 'Select all 2 matched files' }).click();
    await panel.getByRole('radio', { name: "Keep private — don't release" }).check();
    const apply = panel.getByRole('button', { name: 'Apply to 2 files' });
    expect(await apply.isDisabled()).toBe(true);
    expect(await panel.getByText('Pick at least one reason to withhold.').count()).toBe(1);
    await panel.getByRole('group', { name: 'Reason to withhold (applies to all selected)' }).getByRole('checkbox').first().check();
    await p.screenshot({ path: join(results, 'request-search.png'), fullPage: true });
    await apply.click();

    const done = p.getByRole('status').filter({ hasText: 'Bulk action done' });
    await done.waitFor();
    expect(await done.innerText()).toContain("2 files set to “keep private — don't release”");
    for (const name of ['report.pdf', 'message-1.txt']) {
      const state = await fileState(ids.get(name)!);
      expect(state.state).toBe('withheld');
      expect(state.exemptions?.length).toBe(1);
    }
    await expect.poll(() => hitNamed('report.pdf').innerText()).toContain('already decided');
    await done.getByRole('button', { name: 'Dismiss' }).click();
    expect(await done.count()).toBe(0);
  });

  it('clears a selection one file at a time and skips the file still waiting for its virus check', async () => {
    const p = await queueAsReviewer();
    for (const name of ['minutes.txt', 'scan-later.txt', 'permit.txt'])
      await p
        .getByRole('article', { name })
        .getByRole('checkbox', { name: `Select ${name} for bulk actions` })
        .check();
    const bar = p.getByRole('region', { name: 'Bulk actions' });
    expect(await bar.getByText('3 selected').count()).toBe(1);
    expect(await bar.getByRole('button', { name: 'Select all 3' }).count()).toBe(0);
    await bar.getByRole('button', { name: 'OK to release' }).click();
    expect(await bar.innerText()).toContain('OK to release — applying to 2 of 3 selected · 1 skipped (still being scanned for viruses)');
    await expectAccessible(p, 'the bulk confirmation');
    await p.screenshot({ path: join(results, 'bulk-confirm.png'), fullPage: true });
    await bar.getByRole('button', { name: 'Apply to 2' }).click();

    const done = p.getByRole('status').filter({ hasText: 'Bulk action done' });
    await done.waitFor();
    expect(await done.innerText()).toContain('2 files set to “ok to release” · 1 skipped (1 still being scanned for viruses)');
    expect((await fileState(ids.get('minutes.txt')!)).state).toBe('cleared');
    expect((await fileState(ids.get('permit.txt')!)).state).toBe('cleared');
    expect((await fileState(ids.get('scan-later.txt')!)).state).toBe('internal_pending_review');
    // the skipped file stays selected for another try
    await expect.poll(() => bar.getByText('1 selected').count()).toBe(1);
    await p.screenshot({ path: join(results, 'bulk-done.png'), fullPage: true });
  });
});
