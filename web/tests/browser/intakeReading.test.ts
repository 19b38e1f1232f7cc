// Dropped files on the new-request page in Chromium, against a started service: a typed
// PDF read through pdf.js (its worker from the app's own origin), a scanned PDF read by the
// service's text recognition, an e-mail read by the page, the AI draft confirmed into a
// request, and the manual fallback when the service skips the draft.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { scannedLetter, textPdf } from '../support/intakePdf';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { startServiceStack, type ServiceStack } from './serviceStack';
import { signInOnShownForm } from './signIn';

const EML = [
  'From: =?UTF-8?B?Sm9zw6kgw4FsdmFyZXo=?= <jose@example.org>',
  'Subject: =?UTF-8?Q?Snow_plow_routes?=',
  'Date: Mon, 3 Mar 2025 23:30:00 -0800',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'Please send the 2024 snow plow route maps for the village.',
  '',
].join('\r\n');

let stack: ServiceStack;
let work = '';
let url = '';
let browser: Browser;
let operatorToken = '';

async function graphql<T>(query: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operatorToken, query, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

async function pickFile(page: Page, zone: string, name: string, type: string, bytes: Uint8Array) {
  await page
    .getByRole('region', { name: zone, exact: true })
    .locator('input[type=file]')
    .setInputFiles({ name, mimeType: type, buffer: Buffer.from(bytes) });
}

// One browser profile for the file: the second visit finds the session already signed in.
async function openIntake(page: Page) {
  await page.goto(`${url}/intake`);
  const heading = page.getByRole('heading', { name: 'New request' });
  // the sign-in frame may show for a moment while a remembered session is checked: wait for its field
  const signInField = page.locator('[data-amplify-authenticator]').getByRole('textbox', { name: /^(email|username)/i });
  // Decide on whichever showed first, not on what is visible a moment later: a part of the
  // page still arriving may hide the heading for an instant while its module loads.
  const shown = (what: 'page' | 'sign-in', where: typeof heading) =>
    where.waitFor().then(
      () => what,
      () => 'neither' as const,
    );
  const first = await Promise.race([shown('page', heading), shown('sign-in', signInField)]);
  if (first === 'sign-in') await signInOnShownForm(page, 'intake-clerk@demo.example', PASSWORD);
  await heading.waitFor();
}

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'ledgrove-intake-scan-'));
  stack = await startServiceStack({
    name: 'intake-reading',
    demo: { sampleRequests: false },
  });
  ({ url, browser } = stack);
  operatorToken = stack.mintToken('demo', 'intake-reading-operator', ['tenant-admin']);
}, 600_000);

afterAll(async () => {
  await stack?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('reading dropped files on the new-request page', () => {
  it('imports a typed PDF, a scanned PDF and an e-mail without AI', async () => {
    const page = await browser.context.newPage();
    const crashes: string[] = [];
    const requested: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    page.on('request', (r) => requested.push(r.url()));
    await openIntake(page);
    const zone = 'Import from a file (email or PDF)';
    const requestText = page.getByLabel('What are they asking for?');

    await pickFile(page, zone, 'typed.pdf', 'application/pdf', textPdf([['Request for the 2024 budget memos'], ['and the payroll register']]));
    await expect.poll(() => requestText.inputValue()).toBe('Request for the 2024 budget memos\n\nand the payroll register');
    // pdf.js ran in its worker, loaded from the app's own origin; nothing went to recognition
    expect(requested.some((r) => r.startsWith(`${url}/assets/`) && /pdf\.worker[^/]*\.mjs$/.test(r))).toBe(true);
    expect(requested.some((r) => r.includes('/intake-ocr/'))).toBe(false);
    await expectAccessible(page, 'a read PDF');
    expect(requested.every((r) => r.startsWith(url) || r.startsWith('data:') || r.startsWith('blob:'))).toBe(true);

    await page.getByRole('button', { name: 'Clear and start over' }).click();
    await pickFile(
      page,
      zone,
      'scan.pdf',
      'application/pdf',
      scannedLetter(work, ['Dear Records Access Officer,', 'I request the police overtime records', 'for the year 2024.']),
    );
    await expect.poll(() => requestText.inputValue(), { timeout: 60_000 }).toMatch(/police overtime records/i);
    expect(requested.some((r) => r.includes('/objects/tenant/demo/intake-ocr/'))).toBe(true);

    await page.getByRole('button', { name: 'Clear and start over' }).click();
    await pickFile(page, zone, 'request.eml', 'message/rfc822', new TextEncoder().encode(EML));
    await expect.poll(() => page.getByLabel('Requester name').inputValue()).toBe('José Álvarez');
    expect(await page.getByLabel('Requester email').inputValue()).toBe('jose@example.org');
    expect(await requestText.inputValue()).toBe('Snow plow routes\n\nPlease send the 2024 snow plow route maps for the village.');
    // 23:30 on the Pacific coast is the next morning in the village's zone
    expect(await page.locator('input[type=date]').inputValue()).toBe('2025-03-04');
    expect(await page.locator('input[type=time]').inputValue()).toBe('02:30');
    await expectAccessible(page, 'a read e-mail');
    expect(crashes).toEqual([]);
    await page.close();
  });

  it('confirms an AI draft into a request, and falls back to manual entry when the service skips it', async () => {
    stack.run(['tenant', 'ai', '--data', stack.dataDir, '--tenant', 'demo', '--enable', 'intake-draft']);
    const page = await browser.context.newPage();
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    await openIntake(page);
    const zone = 'Start from a file';

    await pickFile(page, zone, 'request.eml', 'message/rfc822', new TextEncoder().encode(EML));
    await page.getByText('We filled in the form for you — please check it').waitFor();
    expect(await page.getByLabel('Requester name').inputValue()).toBe('José Álvarez');
    await expectAccessible(page, 'an AI draft');
    expect(await page.getByLabel('What are they asking for?').inputValue()).toBe(
      'Snow plow routes\n\nPlease send the 2024 snow plow route maps for the village.',
    );
    await page.locator('input[type=date]').fill('2025-03-04');
    await page.locator('input[type=time]').fill('09:00');
    await page.getByRole('button', { name: 'Confirm & start the clock' }).click();
    await page.waitForURL(/\/requests\/[^/]+$/);
    const drafts = await graphql<{ listSuggestions: { items: { kind: string; state: string; requestId: string | null }[] } }>(
      '{ listSuggestions(limit: 10) { items { kind state requestId } } }',
    );
    expect(drafts.listSuggestions.items).toEqual([expect.objectContaining({ kind: 'intake-draft', state: 'accepted' })]);
    expect(drafts.listSuggestions.items[0]?.requestId).toBeTruthy();

    // switched off while the page still offers the AI zone: the service skips the draft
    await openIntake(page);
    await page.getByRole('region', { name: zone, exact: true }).waitFor();
    stack.run(['tenant', 'ai', '--data', stack.dataDir, '--tenant', 'demo', '--disable', 'intake-draft']);
    await pickFile(page, zone, 'request.eml', 'message/rfc822', new TextEncoder().encode(EML));
    await expect.poll(() => page.locator('#intake-error').textContent()).toContain('AI intake is unavailable for your account');
    expect(await page.getByLabel('What are they asking for?').inputValue()).toContain('From: =?UTF-8?B?');
    await expectAccessible(page, 'a skipped AI draft');
    await page.getByLabel('What are they asking for?').fill('Snow plow route maps for 2024.');
    await page.getByLabel('Requester name').fill('José Álvarez');
    await page.locator('input[type=date]').fill('2025-03-04');
    await page.locator('input[type=time]').fill('09:30');
    await page.getByRole('button', { name: 'Save & start the clock' }).click();
    await page.waitForURL(/\/requests\/[^/]+$/);
    const requests = await graphql<{ listRequests: { items: { requesterName: string; sourceText: string }[] } }>(
      '{ listRequests(limit: 10) { items { requesterName sourceText } } }',
    );
    expect(requests.listRequests.items).toHaveLength(2);
    expect(crashes).toEqual([]);
    await page.close();
  });
});
