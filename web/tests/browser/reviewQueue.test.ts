// The review queue in Chromium against a started service: a reviewer clears one file,
// keeps another private with an exemption and sends a third for black-out; the queue
// and the request's audit trail show it. The antivirus test file is quarantined and
// cannot be cleared, a PDF preview carries the stamp, and an uploaded HTML page never
// runs on the app's origin.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';

const results = join(web, 'test-results');

let stack: ServiceStack;
let operator = '';
let requestId = '';
const displayId = 'REQ-2026-0321';
const files = new Map<string, string>();

// the antivirus test string, put together here so no file on disk holds it whole
const eicar = 'X5O!P%@AP[4\\PZX54(P^)7CC)7}$' + 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*';

function tinyPdf(line: string): string {
  const stream = `BT /F1 24 Tf 72 680 Td (${line}) Tj ET`;
  return (
    '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n' +
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n' +
    `4 0 obj << /Length ${stream.length} >> stream\n${stream}\nendstream endobj\n` +
    '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n'
  );
}

async function query<T>(text: string, variables: Record<string, unknown> = {}, token = operator): Promise<T> {
  const answer = await stack.graphql<T>(token, text, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

function put(url: string, body: Buffer, headers: Record<string, string>): Promise<number> {
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  return new Promise((resolve, reject) => {
    const req = request(url, { method: 'PUT', ca, headers: { ...headers, 'content-length': String(body.length) } }, (res) => {
      res.resume().on('end', () => resolve(res.statusCode ?? 0));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function head(url: string): Promise<Record<string, string | string[] | undefined>> {
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  return new Promise((resolve, reject) => {
    const req = request(url, { method: 'HEAD', ca }, (res) => res.resume().on('end', () => resolve(res.headers)));
    req.on('error', reject);
    req.end();
  });
}

async function upload(name: string, contentType: string, text: string): Promise<string> {
  const body = Buffer.from(text, 'utf8');
  const hash = createHash('sha256').update(body).digest();
  const created = await query<{ createFileNode: { id: string } }>(
    'mutation ($r: ID!, $n: String!, $t: String, $s: Int!, $h: String) { createFileNode(requestId: $r, name: $n, contentType: $t, size: $s, contentHash: $h) { id } }',
    { r: requestId, n: name, t: contentType, s: body.length, h: hash.toString('hex') },
  );
  const id = created.createFileNode.id;
  const grant = JSON.parse(
    (await query<{ getFileUploadUrl: string }>('mutation ($id: ID!) { getFileUploadUrl(fileNodeId: $id) }', { id })).getFileUploadUrl,
  ) as {
    url: string;
  };
  expect(await put(grant.url, body, { 'content-type': contentType, 'x-amz-checksum-sha256': hash.toString('base64') })).toBe(200);
  files.set(name, id);
  return id;
}

const fileState = async (id: string) =>
  (
    await query<{ getFileNode: { state: string; scanState: string; exemptions: string[] | null; otherReason: string | null; piiReview: boolean | null } }>(
      'query ($id: ID!) { getFileNode(id: $id) { state scanState exemptions otherReason piiReview } }',
      { id },
    )
  ).getFileNode;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'review-queue',
    demo: true,
    seed: (run, dataDir) => {
      run(['tenant', 'ai', '--data', dataDir, '--tenant', 'demo', '--enable', 'pii,exemption']);
    },
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'review-operator', ['tenant-admin']);
  requestId = stack.insertRow('Request', { displayId, status: 'assembling', requesterName: 'Pat Quinn', initialResponseDue: '2026-11-20' });
  await upload('minutes.txt', 'text/plain', 'Board minutes of the October meeting.');
  await upload('budget.txt', 'text/plain', 'Draft budget memorandum, internal recommendation only.');
  await upload('intake.txt', 'text/plain', 'Applicant SSN 123-45-6789, call (518) 555-0142.');
  await upload('eicar.txt', 'text/plain', eicar);
  await upload('plan.pdf', 'application/pdf', tinyPdf('Site plan for the new library'));
  await upload('page.html', 'text/html', '<script>window.top.document.body.dataset.uploadedRan = "yes"</script>');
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
  await page.getByRole('article', { name: 'intake.txt' }).waitFor();
  return page;
}

describe('the review queue against the service', () => {
  it('decides three files, quarantines the test virus and shows it all in the audit trail', async () => {
    const p = await queueAsReviewer();
    expect(await p.getByText('6 waiting').count()).toBe(1);
    await expectAccessible(p, 'the queue with six files');

    const infected = p.getByRole('article', { name: 'eicar.txt' });
    expect(await infected.getByRole('button', { name: 'OK to release', exact: true }).isDisabled()).toBe(true);
    expect(await infected.innerText()).toContain('file is infected — quarantined');
    expect((await fileState(files.get('eicar.txt')!)).scanState).toBe('infected');
    const refused = await stack.graphql(
      stack.mintToken('demo', 'another-reviewer', ['reviewer']),
      'mutation ($id: ID!) { transitionFileNode(fileId: $id, expectedState: "internal_pending_review", to: "cleared") }',
      { id: files.get('eicar.txt') },
    );
    expect(refused.errors?.[0]?.message).toBe('file is infected — quarantined');

    await p.getByRole('article', { name: 'minutes.txt' }).getByRole('button', { name: 'OK to release', exact: true }).click();
    await expect.poll(() => p.getByRole('article', { name: 'minutes.txt' }).count()).toBe(0);
    // the decision is said politely, and focus goes on to the next card rather than the page
    const said = p.getByRole('status').filter({ hasText: 'minutes.txt: OK to release.' });
    await said.waitFor();
    const focused = () =>
      p.evaluate(() =>
        document.activeElement?.matches('article.rv-card') ? document.activeElement.getAttribute('aria-label') : document.activeElement?.tagName,
      );
    await expect.poll(focused).not.toBe('BODY');
    expect(await p.getByRole('article', { name: (await focused()) ?? '' }).count()).toBe(1);
    // said next to the cards (the list that draws them), not at the top of the page
    expect(await said.evaluate((el) => (el.nextElementSibling?.querySelector('article.rv-card') ?? null) !== null)).toBe(true);
    expect((await fileState(files.get('minutes.txt')!)).state).toBe('cleared');

    // a refused decision shows beside the card it was made on, in view and focused
    await p.route('**/graphql', (route) =>
      (route.request().postData() ?? '').includes('transitionFileNode')
        ? route.fulfill({
            status: 200,
            contentType: 'application/json',
            body: JSON.stringify({ data: null, errors: [{ message: 'file was changed by someone else' }] }),
          })
        : route.continue(),
    );
    await p.getByRole('article', { name: 'intake.txt' }).getByRole('button', { name: 'OK to release', exact: true }).click();
    const refusal = p.getByRole('alert').filter({ hasText: 'Something went wrong' });
    await refusal.waitFor();
    await p.unroute('**/graphql');
    expect(await refusal.count()).toBe(1);
    expect(await refusal.evaluate((el) => el.previousElementSibling?.getAttribute('aria-label'))).toBe('intake.txt');
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement && el.getBoundingClientRect().top < innerHeight)).toBe(true);
    await expectAccessible(p, 'a refused decision');

    const budget = p.getByRole('article', { name: 'budget.txt' });
    await budget.getByRole('button', { name: "Keep private — don't release", exact: true }).click();
    const submit = budget.getByRole('group', { name: /Reasons to keep this private/ }).getByRole('button', { name: "Keep private — don't release" });
    expect(await submit.isDisabled()).toBe(true);
    await budget.getByPlaceholder('e.g. HIPAA — protected health information').fill('   ');
    expect(await submit.isDisabled()).toBe(true);
    const firstReason = budget.getByRole('group', { name: 'Standard legal reasons' }).getByRole('checkbox').first();
    await firstReason.check();
    await expectAccessible(p, 'the withhold form');
    await submit.click();
    await expect.poll(() => p.getByRole('article', { name: 'budget.txt' }).count()).toBe(0);
    const withheld = await fileState(files.get('budget.txt')!);
    expect(withheld.state).toBe('withheld');
    expect(withheld.exemptions?.length).toBe(1);

    // a waiting file's tags are the reviewer's to change on its card
    const pii = p.getByRole('article', { name: 'intake.txt' }).getByRole('button', { name: 'PII', exact: true });
    expect(await pii.getAttribute('aria-pressed')).toBe('false');
    await pii.click();
    await expect.poll(() => pii.getAttribute('aria-pressed')).toBe('true');
    expect((await fileState(files.get('intake.txt')!)).piiReview).toBe(true);

    await p.getByRole('article', { name: 'plan.pdf' }).getByRole('button', { name: 'Black out parts first', exact: true }).click();
    await p.getByRole('heading', { name: 'Waiting to be blacked out' }).waitFor();
    const awaiting = p.getByRole('article', { name: 'plan.pdf' });
    expect(await awaiting.textContent()).toContain('Needs blacking out');
    expect(await awaiting.textContent()).toContain('sent here by');
    expect(await p.getByText('3 waiting').count()).toBe(1);
    await expectAccessible(p, 'after three decisions');
    // the queue and its search reflow at 320px without sideways scrolling
    await p.setViewportSize({ width: 320, height: 640 });
    await expect.poll(() => p.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(320);
    await p.screenshot({ path: join(results, 'review-queue-320.png'), fullPage: true });
    await expectAccessible(p, 'the queue at 320px');
    await p.setViewportSize({ width: 1280, height: 900 });
    await p.screenshot({ path: join(results, 'review-queue.png'), fullPage: true });

    await p.goto(`${stack.url}/requests/${requestId}#rd-audit`);
    const audit = p.locator('#rd-audit');
    await expect.poll(() => audit.innerText(), { timeout: 60_000 }).toContain('File cleared for release');
    const trail = await audit.innerText();
    expect(trail).toContain('File withheld');
    expect(trail).toContain('Sent for redaction');
    expect(trail).toContain('File virus-scanned');
  });

  it('finds personal information and shows a stamped preview', async () => {
    const p = await queueAsReviewer();
    const intake = p.getByRole('article', { name: 'intake.txt' });
    await intake.getByRole('button', { name: 'Find personal info (AI)' }).click();
    const hints = intake.getByRole('region', { name: 'Personal info the AI spotted' });
    await hints.waitFor();
    expect(await hints.innerText()).toContain('(2)');
    expect(await hints.innerText()).toContain('***-**-6789');
    await expectAccessible(p, 'personal-information hints');

    const pdfId = await upload('plan-copy.pdf', 'application/pdf', tinyPdf('Site plan for the new library (copy)'));
    await p.reload();
    const card = p.getByRole('article', { name: 'plan-copy.pdf' });
    await card.getByRole('button', { name: 'Preview' }).click();
    const dialog = p.getByRole('dialog');
    const frame = dialog.locator('iframe[title="preview of plan-copy.pdf"]');
    await frame.waitFor();
    const src = (await frame.getAttribute('src')) ?? '';
    const headers = await head(src);
    expect(headers['content-type']).toBe('image/png');
    expect(headers['x-content-type-options']).toBe('nosniff');
    expect(String(headers['content-security-policy'])).toContain('sandbox');
    await p.waitForTimeout(500);
    await p.screenshot({ path: join(results, 'review-preview.png') });
    expect(await dialog.innerText()).toContain('Logged view');
    await expectAccessible(p, 'the preview dialog');
    await dialog.locator('.rv-preview-foot').getByRole('button', { name: 'Close' }).click();
    expect(pdfId).not.toBe('');
  });

  it("never runs an uploaded HTML page's script on the app's origin", async () => {
    const p = await queueAsReviewer();
    const render = JSON.parse(
      (
        await query<{ getFileRenderUrl: string }>('mutation ($id: ID!) { getFileRenderUrl(fileNodeId: $id, renderKind: "download") }', {
          id: files.get('page.html'),
        })
      ).getFileRenderUrl,
    ) as { url: string };
    const headers = await head(render.url);
    expect(String(headers['content-disposition'])).toMatch(/^attachment/);
    expect(String(headers['content-security-policy'])).toContain('sandbox');
    // the address is on the app's own origin; framed there, it still must not run
    expect(new URL(render.url).origin).toBe(new URL(stack.url).origin);
    await p.evaluate((url) => {
      const frame = document.createElement('iframe');
      frame.src = url;
      document.body.appendChild(frame);
    }, render.url);
    await p.waitForTimeout(1500);
    expect(await p.evaluate(() => document.body.dataset['uploadedRan'] ?? 'no')).toBe('no');
  });
});
