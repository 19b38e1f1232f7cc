// The responder's workspace in Chromium against a started service: a responder of one
// department acknowledges, starts, uploads two files (read back through the service),
// sees a tampered upload fail and its record discarded, flags a file and returns the
// work order with an attestation; the records officer's request page shows it returned.
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { tenantBusinessCalendar } from '../../data/tenantCache';
import { computeDeadlineClock } from '../../deadlines/clock';
import { ENGINE_PACK } from '../../deadlines/statutePack';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator, signOutThroughUserMenu } from './signIn';

const results = join(web, 'test-results');
const FAILED_BATCH = "Some files didn't finish uploading — see the marked files below and try them again.";

let stack: ServiceStack;
let operator = '';
const depts = new Map<string, string>();
let requestId = '';
let displayId = '';
let policeOrder = '';

async function query<T>(text: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operator, text, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

function download(address: string): Promise<Buffer> {
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  return new Promise((resolve, reject) => {
    request(address, { ca }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c)).on('end', () => resolve(Buffer.concat(chunks)));
    })
      .on('error', reject)
      .end();
  });
}

type FileRow = { id: string; name: string; state: string; workOrderId: string; piiReview: boolean | null; scanState: string | null };
const filesOfOrder = async () =>
  (
    await query<{ listFileNodes: { items: FileRow[] } }>(
      'query ($w: ID!) { listFileNodes(filter: { workOrderId: { eq: $w } }, limit: 500) { items { id name state workOrderId piiReview scanState } } }',
      { w: policeOrder },
    )
  ).listFileNodes.items;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'responder',
    demo: { sampleRequests: false },
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'responder-operator', ['tenant-admin']);
  const listed = await query<{ listDepartments: { items: { id: string; slug: string }[] } }>('{ listDepartments(limit: 50) { items { id slug } } }');
  for (const d of listed.listDepartments.items) depts.set(d.slug, d.id);
  displayId = 'REQ-2026-0301';
  const state = computeDeadlineClock({ pack: ENGINE_PACK, calendar: tenantBusinessCalendar(null), arrival: { date: '2026-11-02', minutes: 615 }, events: [] });
  requestId = stack.insertRow('Request', {
    displayId,
    status: 'intake',
    channel: 'email',
    requesterName: 'Pat Doe',
    sourceText: 'Crash reports on Main St, October 2026.',
    arrivalAt: '2026-11-02T15:15:00.000Z',
    clockEventsJson: '[]',
    clockStateJson: JSON.stringify(state),
    deemedReceiptDate: state.deemedReceipt?.date,
    initialResponseDue: state.initialResponseDue?.date,
  });
  const route = async (slug: string, extra: Record<string, unknown>) =>
    JSON.parse(
      (
        await query<{ routeRequest: string }>(
          'mutation ($r: ID!, $d: ID!, $i: AWSDate, $s: AWSJSON, $n: String) { routeRequest(requestId: $r, deptId: $d, sequence: 1, internalDue: $i, returnSpecJson: $s, returnSpecInstructions: $n) }',
          { r: requestId, d: depts.get(slug), ...extra },
        )
      ).routeRequest,
    ) as { id: string };
  policeOrder = (
    await route('police', {
      i: '2026-11-09',
      n: 'Crash reports and dash-cam stills.',
      s: JSON.stringify({ recordTypes: ['Crash reports', 'Photos'], dateRange: { from: '2026-10-01', to: '2026-10-31' }, formats: ['PDF'] }),
    })
  ).id;
  await route('dpw', {});
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

const focusedText = (p: Page) => p.evaluate(() => document.activeElement?.textContent?.trim() ?? '');

// a drop as the browser makes it, with files built in the page
async function dropFiles(target: Locator, files: { name: string; text: string }[]): Promise<void> {
  const transfer = await target.page().evaluateHandle((list) => {
    const dt = new DataTransfer();
    for (const f of list) dt.items.add(new File([f.text], f.name, { type: 'text/plain' }));
    return dt;
  }, files);
  await target.dispatchEvent('drop', { dataTransfer: transfer });
}

describe('the responder workspace', () => {
  let page: Page;
  const card = () => page.getByRole('region', { name: `Work order ${displayId}` });

  it('acknowledges and starts the assignment, with drops refused until work starts', async () => {
    page = await signedInPage(stack, 'dept-responder', '/respond');
    await page.getByRole('heading', { name: 'My assignments', level: 1 }).waitFor();
    await card().waitFor();
    expect(await card().getByRole('heading', { level: 2 }).innerText()).toBe(`${displayId} · Police Department`);
    const text = await card().innerText();
    expect(text).toContain('Crash reports and dash-cam stills.');
    expect(text).toContain('Record types: Crash reports, Photos');
    expect(text).toContain('Date range: 2026-10-01 — 2026-10-31');
    expect(text).toContain('Department of Public Works — New');
    expect(text).toContain('Start work on this assignment to attach records.');
    await expectAccessible(page, 'a new assignment');

    await card().getByRole('button', { name: 'Acknowledge' }).click();
    await card().getByRole('button', { name: 'Start work' }).waitFor();
    // the result is said in the card, which keeps the user's place: the pressed button has gone
    const acknowledged = card()
      .getByRole('status')
      .filter({ hasText: `Acknowledged ${displayId} · Police Department.` });
    await acknowledged.waitFor();
    await expect.poll(() => focusedText(page)).toBe(`Acknowledged ${displayId} · Police Department.`);
    // an acknowledged card has no drop zone; a drop on it starts nothing
    await dropFiles(card(), [{ name: 'early.txt', text: 'too early' }]);
    await page.waitForTimeout(300);
    expect(await card().getByText('Upload progress').count()).toBe(0);
    expect(await filesOfOrder()).toEqual([]);

    await card().getByRole('button', { name: 'Start work' }).click();
    await card().getByText('Attach records — drag files here or choose them.', { exact: false }).waitFor();
    expect(await card().getByRole('button', { name: "We don't have these records" }).count()).toBe(1);
    expect(await card().getByRole('button', { name: "This isn't for my department" }).count()).toBe(0);
  });

  it('uploads two files, one dropped and one chosen, and the service gives back their bytes', async () => {
    await dropFiles(card().locator('.drop-zone'), [{ name: 'crash-report.txt', text: 'Crash report 2026-1001' }]);
    await card().getByText('Uploaded').first().waitFor();
    await card()
      .locator('input[type=file]')
      .setInputFiles({ name: 'stills.txt', mimeType: 'text/plain', buffer: Buffer.from('dash-cam stills') });
    await expect.poll(() => card().getByText('Uploaded', { exact: true }).count(), { timeout: 60_000 }).toBe(2);
    await card().getByRole('button', { name: 'These are all my records' }).waitFor();
    const files = await filesOfOrder();
    expect(files.map((f) => [f.name, f.state, f.scanState]).sort()).toEqual([
      // checked for viruses as their bytes arrived
      ['crash-report.txt', 'internal_pending_review', 'clean'],
      ['stills.txt', 'internal_pending_review', 'clean'],
    ]);
    for (const [name, body] of [
      ['crash-report.txt', 'Crash report 2026-1001'],
      ['stills.txt', 'dash-cam stills'],
    ] as const) {
      const id = files.find((f) => f.name === name)?.id;
      const issued = await query<{ getFileRenderUrl: string }>(`mutation { getFileRenderUrl(fileNodeId: "${id}", renderKind: "download") }`);
      expect((await download((JSON.parse(issued.getFileRenderUrl) as { url: string }).url)).toString('utf8')).toBe(body);
    }
    const attached = await card().locator('.respond-file').allTextContents();
    expect(attached.join('\n')).toContain('waiting for review');
    await expectAccessible(page, 'an assignment with uploads');
  });

  it('reports a tampered upload address, leaves its record discarded and says so in the banner', async () => {
    await page.route('**/objects/**', (route) =>
      route.request().method() === 'PUT'
        ? route.continue({
            url: route
              .request()
              .url()
              .replace(/files\/[^?]+/, 'files/another-file'),
          })
        : route.continue(),
    );
    await card()
      .locator('input[type=file]')
      .setInputFiles({ name: 'tampered.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await card().getByText('Failed', { exact: true }).waitFor({ timeout: 60_000 });
    await page.unroute('**/objects/**');
    await page.getByText(FAILED_BATCH).waitFor();
    // shown in the card the files were chosen on, and focused there
    expect(await card().getByRole('alert').filter({ hasText: 'Something went wrong' }).innerText()).toContain(FAILED_BATCH);
    await expect.poll(() => focusedText(page)).toContain(FAILED_BATCH);
    await expect.poll(async () => (await filesOfOrder()).find((f) => f.name === 'tampered.txt')?.state).toBe('discarded');
    await page.screenshot({ path: join(results, 'responder-failed-upload.png'), fullPage: true });
    await card().getByRole('button', { name: 'Clear', exact: true }).click();
    expect(await card().getByText('Upload progress').count()).toBe(0);
  });

  it('flags a file for a closer look', async () => {
    const pii = card().locator('.respond-file', { hasText: 'stills.txt' }).getByRole('button', { name: 'PII' });
    await pii.click();
    await expect.poll(() => pii.getAttribute('aria-pressed')).toBe('true');
    expect((await filesOfOrder()).find((f) => f.name === 'stills.txt')?.piiReview).toBe(true);
  });

  it('returns the work order with the records attestation', async () => {
    // a form opened and cancelled gives focus back to the button that opened it
    const opener = card().getByRole('button', { name: 'These are all my records' });
    await opener.click();
    await card().locator('.respond-form').getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => opener.evaluate((el) => el === document.activeElement)).toBe(true);

    await card().getByRole('button', { name: 'These are all my records' }).click();
    const confirm = card().getByRole('button', { name: 'Confirm: these are all my records' });
    expect(await confirm.isDisabled()).toBe(true);
    // the field is named by its label, not by its placeholder or the info button beside it
    const field = card().getByRole('textbox', { name: "Confirm you've provided all your records", exact: true });
    expect(await field.count()).toBe(1);
    // the form that opened takes focus; its note is required, and the dead button says what it waits for
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await field.evaluate((el) => (el as HTMLTextAreaElement).required)).toBe(true);
    expect(await confirm.getAttribute('aria-describedby').then((id) => page.locator(`[id="${id ?? ''}"]`).innerText())).toBe(
      "Fill in “Confirm you've provided all your records” to return your records.",
    );
    await field.fill('  Both crash files are attached.  ');
    await expectAccessible(page, 'the records form');
    await confirm.click();
    await page.getByText("You're all caught up — nothing assigned right now.").waitFor();
    // the card has left the list: its result is said over the list and takes focus
    const returned = `Returned ${displayId} · Police Department to the records officer with your records.`;
    await page.getByRole('tabpanel').getByRole('status').filter({ hasText: returned }).waitFor();
    await expect.poll(() => focusedText(page)).toBe(returned);
    await expectAccessible(page, 'a returned assignment');
    await page.getByRole('tab', { name: 'Completed (1)' }).click();
    const done = page.getByRole('region', { name: `Completed work order ${displayId}` });
    const text = await done.innerText();
    expect(text).toContain('Returned to the records officer');
    expect(text).toContain('Branch complete — all records provided');
    expect(text).toContain('You confirmed: Both crash files are attached.');
    expect(text).toContain('crash-report.txt');
    await expectAccessible(page, 'the completed tab');
    await page.screenshot({ path: join(results, 'responder-completed.png'), fullPage: true });
    const stored = await query<{ getWorkOrder: { status: string; recordsProvidedAttestation: string; noResponsiveRecords: boolean } }>(
      `{ getWorkOrder(id: "${policeOrder}") { status recordsProvidedAttestation noResponsiveRecords } }`,
    );
    expect(stored.getWorkOrder).toEqual({ status: 'returned', recordsProvidedAttestation: 'Both crash files are attached.', noResponsiveRecords: false });
  });

  it("shows the return on the records officer's request page", async () => {
    await signOutThroughUserMenu(page);
    await signInThroughAuthenticator(page, `${stack.url}/requests/${requestId}`, 'rao@demo.example', PASSWORD);
    const rows = page.locator('#rd-tree tbody tr');
    await rows.nth(2).waitFor();
    const texts = await rows.allInnerTexts();
    expect(texts.find((t) => t.includes('Police Department'))).toContain('Returned');
    expect(texts.find((t) => t.includes('Department of Public Works'))).toContain('Routed');
    await page.close();
  });
});
