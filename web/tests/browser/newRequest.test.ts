// An intake clerk logs requests through the built front end against a started service:
// a typed request with an agency field and a dropped PDF, read back from the service with
// its reference, clock dates and original bytes; then a near-identical one gets the notice.
import { readFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const PDF_BYTES = Buffer.from(
  '%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Kids [] /Count 0>> endobj\n' + 'trailer <</Root 1 0 R>>\n%%EOF\n',
);
const REQUEST_TEXT =
  'Under the Freedom of Information Law I request copies of all police overtime records for calendar year 2024, ' +
  'including the names of officers, the hours worked and the amounts paid.';
const INTAKE_FIELDS = {
  v: 1,
  fields: [{ key: 'case_no', label: 'Case number', type: 'text', required: true, enabled: true, order: 0 }],
};

let stack: ServiceStack;
let url = '';
let browser: Browser;
let operatorToken = '';
let ca: Buffer;

// Node's side of the checks: HTTPS trusting the service's own CA only.
function fetchBytes(
  address: string,
  init: { method?: string; headers?: Record<string, string>; body?: string } = {},
): Promise<{ status: number; body: Buffer }> {
  return new Promise((resolve, reject) => {
    const req = httpsRequest(address, { method: init.method ?? 'GET', headers: init.headers ?? {}, ca }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(init.body);
  });
}

async function graphql<T>(query: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operatorToken, query, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

interface StoredRequest {
  id: string;
  displayId: string;
  status: string;
  requesterName: string;
  requesterId: string | null;
  arrivalAt: string;
  deemedReceiptDate: string | null;
  initialResponseDue: string | null;
  clockVersion: number | null;
  clockStateJson: string | null;
  customFieldsJson: string | null;
}

const storedRequests = async () =>
  (
    await graphql<{ listRequests: { items: StoredRequest[] } }>(`
      {
        listRequests(limit: 100) {
          items {
            id
            displayId
            status
            requesterName
            requesterId
            arrivalAt
            deemedReceiptDate
            initialResponseDue
            clockVersion
            clockStateJson
            customFieldsJson
          }
        }
      }
    `)
  ).listRequests.items;

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'intake',
    demo: { sampleRequests: false },
  });
  ({ url, browser } = stack);
  operatorToken = stack.mintToken('demo', 'intake-test-operator', ['tenant-admin']);
  ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  // the agency asks for a case number on every request
  await graphql('mutation ($input: UpdateTenantInput!) { updateTenant(input: $input) { id } }', {
    input: { id: 'demo', intakeFieldsJson: JSON.stringify(INTAKE_FIELDS) },
  });
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

async function fillRequest(page: Page, name: string, email: string, text: string) {
  await page.getByLabel('Requester name').fill(name);
  await page.getByLabel('Requester email').fill(email);
  await page.getByLabel('What are they asking for?').fill(text);
  await page.getByLabel('Received date').fill('2025-03-03');
  await page.getByLabel(/^Time/).fill('10:15');
}

async function dropPdf(page: Page) {
  const transfer = await page.evaluateHandle(
    (bytes) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], 'request-letter.pdf', { type: 'application/pdf' }));
      return dt;
    },
    [...PDF_BYTES],
  );
  await page.locator('.intake-drop').dispatchEvent('drop', { dataTransfer: transfer });
}

describe('new request page against the service', () => {
  it('logs a typed request with an agency field and a dropped PDF, then flags a near-identical one', { timeout: 600_000 }, async () => {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(60_000);
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));

    await signInThroughAuthenticator(page, `${url}/intake`, 'intake-clerk@demo.example', PASSWORD);
    await page.getByRole('heading', { name: 'New request' }).waitFor();
    await page.getByLabel('Case number').waitFor();
    await expectAccessible(page, 'the empty new-request page');

    await fillRequest(page, 'Pat Doe', 'Pat.Doe@example.org', REQUEST_TEXT);
    const preview = page.getByTestId('deadline-preview');
    await expect.poll(() => preview.textContent()).toContain('2025-03-10');
    expect(await preview.textContent()).toContain('Officially received on 2025-03-03');

    await dropPdf(page);
    await page.getByText('We copied what we could read from your file — please check it').waitFor();
    await expectAccessible(page, 'a filled form with a dropped file');

    // a mistyped e-mail is named beside Save, by the service's own rule, and takes no number
    const save = page.getByRole('button', { name: 'Save & start the clock' });
    const email = page.getByLabel('Requester email');
    await email.fill('Pat.Doe at example.org');
    await page.getByText('Check “Requester email”: enter one address, like name@example.org, or leave it empty.').waitFor();
    expect(await save.isDisabled()).toBe(true);
    await email.fill('Pat.Doe@example.org');

    // the required agency field is asked for before anything is written
    await save.click();
    await expect.poll(() => page.locator('#intake-error').textContent()).toContain('Please fill in the required field: Case number.');
    // said just over the Save button, not over the form's first field, and focused
    expect(await page.locator('#intake-error').evaluate((el) => el.nextElementSibling?.classList.contains('intake-save'))).toBe(true);
    await expect.poll(() => page.locator('#intake-error').evaluate((el) => el === document.activeElement)).toBe(true);
    expect(await storedRequests()).toEqual([]);
    await expectAccessible(page, 'a missing agency field');

    await page.getByLabel('Case number').fill('C-2025-17');
    await save.click();
    // a clerk, who does not route, moves on to the new request's own page, which their menu has
    await expect.poll(async () => (await storedRequests()).length).toBe(1);
    const [first] = await storedRequests();
    await page.waitForURL(`**/requests/${first?.id ?? ''}`);
    await page.getByText('REQ-2025-0101 saved — the clock has started.').waitFor();
    expect(await page.getByRole('link', { name: 'Requests', exact: true }).getAttribute('aria-current')).toBe('page');
    await expectAccessible(page, 'saved, on the new request page');

    expect(first).toMatchObject({
      displayId: 'REQ-2025-0101',
      status: 'intake',
      requesterName: 'Pat Doe',
      arrivalAt: '2025-03-03T15:15:00.000Z',
      deemedReceiptDate: '2025-03-03',
      initialResponseDue: '2025-03-10',
      clockVersion: 0,
    });
    expect(first?.requesterId).toBeTruthy();
    expect(JSON.parse(first?.customFieldsJson ?? '{}')).toEqual({ case_no: 'C-2025-17' });
    expect(JSON.parse(first?.clockStateJson ?? '{}')).toMatchObject({ clockState: 'running', initialResponseDue: { date: '2025-03-10' } });

    // the original was stored through the shared uploader and reads back byte for byte
    const files = await graphql<{ listFileNodes: { items: { id: string; name: string; channel: string; requestId: string }[] } }>(`
      {
        listFileNodes(limit: 10) {
          items {
            id
            name
            channel
            requestId
          }
        }
      }
    `);
    expect(files.listFileNodes.items).toEqual([expect.objectContaining({ name: 'request-letter.pdf', channel: 'email', requestId: first?.id })]);
    const link = await graphql<{ getFileRenderUrl: string }>('mutation ($id: ID!) { getFileRenderUrl(fileNodeId: $id, renderKind: "download") }', {
      id: files.listFileNodes.items[0]?.id,
    });
    const download = await fetchBytes((JSON.parse(link.getFileRenderUrl) as { url: string }).url);
    expect(download.status).toBe(200);
    expect(download.body.equals(PDF_BYTES)).toBe(true);

    // a near-identical request the same week: saved, and the notice names the first one
    await page.goto(`${url}/intake`);
    await page.getByLabel('Case number').waitFor();
    // the time proposed once the agency's settings are read is the agency's own
    const proposed = { date: await page.getByLabel('Received date').inputValue(), time: await page.getByLabel(/^Time/).inputValue() };
    const zoned = new Intl.DateTimeFormat('en-GB', { timeZone: 'America/New_York', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    expect([zoned.format(Date.now() - 60_000), zoned.format(Date.now())]).toContain(proposed.time);
    await fillRequest(page, 'Sam Roe', '', `${REQUEST_TEXT} Thank you.`);
    await page.getByLabel('Case number').fill('C-2025-18');
    await page.getByRole('button', { name: 'Save & start the clock' }).click();
    const notice = page.getByRole('status').filter({ hasText: 'Saved — the clock has started' });
    await notice.waitFor();
    expect(await notice.textContent()).toContain('1 near-identical request');
    expect(await notice.textContent()).toContain('REQ-2025-0101');
    // the notice names the request just saved, and the emptied form is free for the next one,
    // proposing the agency's time again
    expect(await notice.textContent()).toContain('REQ-2025-0102 is saved.');
    expect(await page.getByLabel('Requester name').isDisabled()).toBe(false);
    expect({ date: await page.getByLabel('Received date').inputValue(), time: await page.getByLabel(/^Time/).inputValue() }).toEqual(proposed);
    await expectAccessible(page, 'the near-duplicate notice');
    const second = (await storedRequests()).find((r) => r.displayId === 'REQ-2025-0102');
    expect(second).toMatchObject({ requesterName: 'Sam Roe', requesterId: null });

    // half a request typed under the notice: leaving or reloading asks first
    const name = page.getByLabel('Requester name');
    await name.pressSequentially('Half typed');
    const asked: string[] = [];
    page.once('dialog', (d) => {
      asked.push(`${d.type()}: ${d.message()}`);
      void d.dismiss();
    });
    await page.getByRole('navigation', { name: 'Primary' }).getByRole('link', { name: 'Requests', exact: true }).click();
    await expect.poll(() => asked).toEqual(['confirm: This request has not been saved. Leave this page and discard what you typed?']);
    expect(new URL(page.url()).pathname).toBe('/intake');
    const reloadAsked = new Promise<string>((resolve) =>
      page.once('dialog', (d) => {
        resolve(d.type());
        void d.dismiss();
      }),
    );
    await page.evaluate(() => location.reload());
    expect(await reloadAsked).toBe('beforeunload');
    expect(await name.inputValue()).toBe('Half typed');

    // no campaign review for who does not route: the clerk opens the request saved
    expect(await notice.getByRole('button', { name: 'Review campaign' }).count()).toBe(0);
    page.once('dialog', (d) => void d.accept());
    await notice.getByRole('button', { name: 'Open the request' }).click();
    await page.waitForURL(`**/requests/${second?.id ?? ''}`);
    expect(crashes).toEqual([]);
    await page.close();
  });
});
