// A request's own intake original and the reasons records were kept back for, in Chromium
// against a started service: the e-mail that made the request stays with the request (never
// in the review queue) until the records officer sends it to review, and a black-out box's
// legal reason and a withheld file's reason are proposed in the letter and listed on the appeal.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { encodePng } from '../../review/redaction/png';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { drag } from './boxDrag';
import { storeFileBytes, uploadRequestFile } from './seedRows';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const PRIVACY = 'POL §87(2)(b); §89(2) — Unwarranted invasion of personal privacy';

let stack: ServiceStack;
let operator = '';
let requestId = '';
let intakeId = '';
let appealId = '';
let page: Page;

interface FileRow {
  id: string;
  name: string;
  state: string;
  channel: string | null;
  exemptions: (string | null)[] | null;
  pairedOriginalId: string | null;
}

async function requestFiles(): Promise<FileRow[]> {
  const answer = await stack.graphql<{ listFileNodes: { items: FileRow[] } }>(
    operator,
    'query ($r: ID!) { listFileNodes(filter: { requestId: { eq: $r } }, limit: 100) { items { id name state channel exemptions pairedOriginalId } } }',
    { r: requestId },
  );
  return answer.data?.listFileNodes.items ?? [];
}

async function decide(fileId: string, to: string, exemptions?: string[]): Promise<void> {
  const answer = await stack.graphql(
    operator,
    'mutation ($f: ID!, $to: String!, $e: [String]) { transitionFileNode(fileId: $f, expectedState: "internal_pending_review", to: $to, exemptions: $e) }',
    { f: fileId, to, e: exemptions ?? null },
  );
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'intake-and-reasons',
    demo: true,
  });
  operator = stack.mintToken('demo', 'reasons-operator', ['tenant-admin', 'rao']);
  requestId = stack.insertRow('Request', {
    displayId: 'REQ-2026-0490',
    status: 'assembling',
    requesterName: 'Lee Park',
    requesterEmail: 'lee.park@example.org',
    initialResponseDue: '2026-12-30',
  });
  // the e-mail that made the request, kept as the intake page keeps it
  const email = Buffer.from('From: lee.park@example.org\r\nSubject: Records request\r\n\r\nPlease send the incident report.\r\n');
  const made = await stack.graphql<{ createFileNode: { id: string } }>(
    operator,
    'mutation ($r: ID!, $s: Int!) { createFileNode(requestId: $r, name: "request-email.eml", contentType: "message/rfc822", size: $s, channel: "email") { id } }',
    { r: requestId, s: email.length },
  );
  intakeId = made.data?.createFileNode.id ?? '';
  await storeFileBytes(stack, operator, intakeId, 'message/rfc822', email);

  const white = Buffer.from(encodePng(200, 100, new Uint8Array(200 * 100 * 4).fill(255)));
  const scene = await uploadRequestFile(stack, operator, requestId, 'scene.png', 'image/png', white);
  await decide(scene, 'needs_redaction');
  const memo = await uploadRequestFile(stack, operator, requestId, 'memo.txt', 'text/plain', Buffer.from('Draft advice.'));
  await decide(memo, 'withheld', ['87-2-g-deliberative']);
  appealId = stack.insertRow('Appeal', { requestId, contested: 'denial', receivedAt: '2026-12-01', status: 'received' });

  page = await stack.browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 1000 });
  await signInThroughAuthenticator(page, `${stack.url}/review`, 'rao@demo.example', PASSWORD);
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

describe('the intake original and the reasons on record', () => {
  it('never queues the intake original, and keeps a box’s legal reason on the blacked-out copy', async () => {
    await page.getByRole('heading', { name: 'Waiting to be blacked out' }).waitFor();
    expect(await page.getByRole('status').filter({ hasText: 'waiting' }).first().innerText()).toMatch(/^0 waiting/);
    expect(await page.getByRole('article', { name: 'request-email.eml' }).count()).toBe(0);

    await page.getByRole('article', { name: 'scene.png' }).getByRole('button', { name: 'Black out (picture)' }).click();
    const dialog = page.getByRole('dialog', { name: 'Black out picture: scene.png' });
    const sheet = dialog.locator('.box-editor-page').first();
    await sheet.waitFor();
    await drag(page, sheet, [0.1, 0.1], [0.5, 0.5]);
    await dialog.getByRole('combobox', { name: "This box's legal reason" }).selectOption({ label: PRIVACY });
    await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect
      .poll(async () => (await requestFiles()).find((f) => f.pairedOriginalId !== null && f.state === 'redacted')?.exemptions)
      .toEqual(['87-2-b-privacy']);
  });

  it('shows the intake original on its request, proposes the reasons in the letter, and sends the original to review on request', async () => {
    await page.goto(`${stack.url}/requests/${requestId}`);
    const arrived = page.getByRole('region', { name: 'How the request arrived' });
    await arrived.getByRole('button', { name: 'Preview request-email.eml' }).waitFor();

    const letter = page.locator('#rd-letter');
    await letter.getByLabel('Letter type').selectOption('partial-grant');
    const privacy = letter.getByRole('checkbox', { name: PRIVACY });
    await expect.poll(() => privacy.isChecked()).toBe(true);
    expect(await letter.getByRole('checkbox', { name: /^POL §87\(2\)\(g\)/ }).isChecked()).toBe(true);
    expect(await letter.getByRole('checkbox', { name: /^POL §87\(2\)\(e\)/ }).isChecked()).toBe(false);
    // the user's own choice stands
    await privacy.uncheck();
    expect(await privacy.isChecked()).toBe(false);
    await expectAccessible(page, 'a request page with its intake original');

    page.once('dialog', (d) => void d.accept());
    await arrived.getByRole('button', { name: 'Send to review as a record request-email.eml' }).click();
    await expect.poll(async () => (await requestFiles()).find((f) => f.id === intakeId)?.channel).toBeNull();
    await arrived.waitFor({ state: 'detached' });
    await page.goto(`${stack.url}/review`);
    await page.getByRole('article', { name: 'request-email.eml' }).waitFor();
  });

  it('lists every reason withheld on the appeal card', async () => {
    await page.goto(`${stack.url}/appeals/${appealId}`);
    const decisions = page.getByRole('table', { name: 'Records and decisions' });
    await decisions.waitFor();
    expect(await decisions.getByRole('row', { name: /scene \(redacted\)\.png/ }).innerText()).toContain('87-2-b-privacy');
    expect(await decisions.getByRole('row', { name: /^scene\.png/ }).innerText()).toContain('87-2-b-privacy');
    expect(await decisions.getByRole('row', { name: /memo\.txt/ }).innerText()).toContain('87-2-g-deliberative');
  });
});
