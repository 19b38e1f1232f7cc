// The court-record packet in Chromium against a started service: a request's whole record
// (letters, files, appeals, releases, audit trail, non-Latin text) downloaded as one PDF
// whose text extracts as typed, an empty request with every section, and a failed build; and a
// user who only decides appeals, who reaches the request and its packet from the appeal card.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { signedInPage, startServiceStack, web, type ServiceStack } from './serviceStack';
import { seedRequest } from './seedRows';
import { signInThroughAuthenticator } from './signIn';

const BUTTON = 'Lawsuit / court record packet';
let stack: ServiceStack;
let page: Page;
const ids: Record<string, string> = {};
const out = join(web, 'test-results', 'court-packet');

beforeAll(async () => {
  mkdirSync(out, { recursive: true });
  stack = await startServiceStack({
    name: 'court-packet',
    demo: true,
  });
  const arrival = { date: '2025-03-04', minutes: 600, utc: '2025-03-04T15:00:00.000Z' };
  ids.full = seedRequest(stack, {
    displayId: 'REQ-2025-0042',
    status: 'routed',
    requesterName: 'Zoë Ñúñez-Łukasiewicz',
    sourceText: 'All police logs for “March”,\tincluding the officer’s notes.\nΑθήνα · Москва',
    arrival,
  }).id;
  ids.empty = seedRequest(stack, { displayId: 'REQ-2025-0043', status: 'intake', sourceText: '', arrival }).id;

  const operator = stack.mintToken('demo', 'packet-operator', ['tenant-admin']);
  const listed = await stack.graphql<{ listDepartments: { items: { id: string; slug: string }[] } }>(
    operator,
    '{ listDepartments(limit: 50) { items { id slug } } }',
  );
  const police = listed.data?.listDepartments.items.find((d) => d.slug === 'police')?.id;
  stack.insertRow('WorkOrder', {
    requestId: ids.full,
    deptId: police,
    sequence: 1,
    status: 'returned',
    internalDue: '2025-03-10',
    recordsProvidedAttestation: 'All logs uploaded.',
    whereSearchedAttestation: 'Records room\tand CAD system',
  });
  stack.insertRow('FileNode', { requestId: ids.full, name: 'log-march.pdf', state: 'redacted', exemptions: ['§87(2)(b)', ''] });
  stack.insertRow('Appeal', {
    requestId: ids.full,
    receivedAt: '2025-04-01',
    contested: 'adequacy_of_search',
    status: 'received',
    basisText: 'Pages are missing.',
  });
  stack.insertRow('Letter', {
    requestId: ids.full,
    kind: 'acknowledgment',
    channel: 'email',
    subject: 'We received your request',
    recipientName: 'Zoë Ñúñez',
    body: 'Dear Zoë,\n\nWe received your request for “March”.',
    sentAt: '2025-03-05T14:30:00.000Z',
  });
  // a denial saved but never delivered, and a withholding given only in the reviewer's words
  stack.insertRow('Letter', {
    requestId: ids.full,
    kind: 'denial',
    channel: 'email',
    subject: 'Your request is denied',
    recipientName: 'Zoë Ñúñez',
    body: 'Dear Zoë,\n\nThe records are exempt.',
    sentAt: '2025-03-07T14:30:00.000Z',
    deliveryState: 'failed',
    deliveryDetail: 'mail relay refused',
  });
  stack.insertRow('FileNode', { requestId: ids.full, name: 'chart.pdf', state: 'withheld', otherReason: 'HIPAA — protected health information' });
  stack.insertRow('ReleasePackage', {
    requestId: ids.full,
    status: 'revoked',
    fileCount: 1,
    deliveredTo: 'zoe@example.org',
    sentAt: '2025-03-20T18:00:00.000Z',
  });
  stack.insertRow('Event', { type: 'request.created', occurredAt: '2025-03-04T15:00:00.000Z', requestId: ids.full, actor: 'system' });
  stack.insertRow('Event', { type: 'letter.sent', occurredAt: '2025-03-05T14:30:00.000Z', requestId: ids.full, actor: 'requester' });
  // the outside reviewer decides through the link they were sent, and is named by its address
  const appealId = stack.insertRow('Appeal', { requestId: ids.full, receivedAt: '2025-04-02', contested: 'fees', status: 'received' });
  const link = stack.insertRow('MagicLinkSession', { appealId, email: 'counsel@law.example', status: 'bound' });
  stack.insertRow('Event', {
    type: 'appeal.determined',
    occurredAt: '2025-04-10T14:00:00.000Z',
    requestId: ids.full,
    appealId,
    actor: `api-key:magic-link:${link}`,
  });

  page = await signedInPage(stack, 'rao', '/log');
  const guide = page.getByRole('button', { name: 'Got it' });
  if (await guide.isVisible()) await guide.click();
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

async function openRequest(id: string, displayId: string) {
  await page.goto(`${stack.url}/requests/${id}`);
  await page.locator('h1', { hasText: displayId }).waitFor({ timeout: 60_000 });
}

async function downloadPacket(name: string): Promise<{ file: string; text: string }> {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.getByRole('button', { name: BUTTON }).click()]);
  expect(download.suggestedFilename()).toBe(name);
  const file = join(out, name);
  await download.saveAs(file);
  expect(readFileSync(file).subarray(0, 5).toString()).toBe('%PDF-');
  // the page says where the file went, in its result banner
  await expect.poll(() => page.locator('.rd-header .banner-ok').textContent()).toContain(`was saved as ${name}, in your downloads folder`);
  return { file, text: execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ') };
}

describe('court-record packet', () => {
  it('reprints the whole record, with non-Latin text, curly quotes and tabs as typed', async () => {
    await openRequest(ids.full ?? '', 'REQ-2025-0042');
    // the font is held back, so the button is seen while it builds
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/*.ttf', async (route) => {
      await held;
      await route.continue();
    });
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 60_000 }),
      (async () => {
        await page.getByRole('button', { name: BUTTON }).click();
        const preparing = page.getByRole('button', { name: 'Preparing…' });
        await preparing.waitFor();
        expect(await preparing.isDisabled()).toBe(true);
        await expectAccessible(page, 'the request page while the packet builds');
        release();
      })(),
    ]);
    await page.unroute('**/*.ttf');
    expect(download.suggestedFilename()).toBe('article-78-packet-req-2025-0042.pdf');
    const file = join(out, 'full.pdf');
    await download.saveAs(file);
    const text = execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    for (const shown of [
      'Request REQ-2025-0042 · generated',
      'Requester: Zoë Ñúñez-Łukasiewicz',
      'Status: Routed',
      'Arrived: 2025-03-04',
      'All police logs for “March”, including the officer’s notes. Αθήνα · Москва',
      'Deemed received: 2025-03-04',
      '1. Police Department — Returned',
      'Internal due: 2025-03-10',
      'All responsive records provided (branch complete). All logs uploaded.',
      'Where searched (§89(3) attestation): Records room and CAD system',
      '• chart.pdf — Withheld — reason: HIPAA — protected health information',
      '• log-march.pdf — Redacted — exemptions: §87(2)(b)',
      '1. Appeal received 2025-04-01 — Received',
      'Contested: Adequacy of search',
      'Basis of appeal: Pages are missing.',
      '1. We received your request',
      'Sent: 2025-03-05 09:30 · Acknowledgment · Email',
      'To: Zoë Ñúñez',
      'Dear Zoë, We received your request for “March”.',
      '2. Your request is denied (not delivered)',
      'Saved: 2025-03-07 09:30 · Denial · Email',
      'Delivery: Not delivered — mail relay refused',
      '1. Revoked — 1 file to zoe@example.org, sent 2025-03-20 14:00',
      '2025-03-04 10:00 — Request created — System (system)',
      '2025-03-05 09:30 — Letter sent — Requester (requester)',
      '2025-04-10 10:00 — Appeal determined — Outside reviewer · counsel@law.example (api-key:magic-link:',
      '3 audit events reproduced verbatim.',
    ]) {
      expect(text).toContain(shown);
    }
    expect(await page.getByRole('button', { name: BUTTON }).isEnabled()).toBe(true);

    // one page as a picture, to look at
    execFileSync('pdftoppm', ['-f', '1', '-l', '1', '-r', '72', '-png', file, join(out, 'full-page')]);
    expect(readFileSync(join(out, 'full-page-1.png')).subarray(1, 4).toString()).toBe('PNG');
  });

  it('gives an empty request every section heading with its empty-section sentence', async () => {
    await openRequest(ids.empty ?? '', 'REQ-2025-0043');
    const { text } = await downloadPacket('article-78-packet-req-2025-0043.pdf');
    for (const heading of [
      '1. The request',
      '2. Statutory deadlines',
      '3. Department responses No departments were routed on this request.',
      '4. File dispositions No files are on this request.',
      '5. Appeals and determinations (§89(4)(a)) No appeals were filed on this request.',
      '6. Correspondence No correspondence was sent on this request.',
      '7. Releases delivered No release package was delivered on this request.',
      '8. Audit trail Every recorded event for this request, in chronological order. No events are recorded for this request.',
      '0 audit events reproduced verbatim.',
    ]) {
      expect(text).toContain(heading);
    }
  });

  it('shows the friendly text and downloads nothing when the packet cannot be built', async () => {
    await openRequest(ids.empty ?? '', 'REQ-2025-0043');
    await page.route('**/*.ttf', (route) => route.abort());
    let downloads = 0;
    const count = () => (downloads += 1);
    page.on('download', count);
    await page.getByRole('button', { name: BUTTON }).click();
    await expect
      .poll(() => page.locator('.rd-page').innerText(), { timeout: 60_000 })
      .toContain("Can't reach the server. Check your internet connection and try again.");
    expect(await page.getByRole('button', { name: BUTTON }).isEnabled()).toBe(true);
    await expectAccessible(page, 'the request page after a failed packet');
    page.off('download', count);
    await page.unroute('**/*.ttf');
    expect(downloads).toBe(0);
  });

  it('lets a user who only decides appeals open the appealed request, follow its history and take its packet', async () => {
    // a profile of their own: the records officer stays signed in on the other
    const officer = await stack.anotherBrowser();
    try {
      const p = await officer.context.newPage();
      await signInThroughAuthenticator(p, `${stack.url}/appeals`, 'appeals-officer@demo.example', PASSWORD);
      const guide = p.getByRole('button', { name: 'Got it' });
      if (await guide.isVisible()) await guide.click();
      await p.locator('details', { hasText: 'Pages are missing.' }).getByRole('link', { name: 'REQ-2025-0042' }).click();
      await p.locator('h1', { hasText: 'REQ-2025-0042' }).waitFor({ timeout: 60_000 });
      await p.getByRole('link', { name: 'timeline' }).click();
      await p.getByRole('heading', { name: 'Timeline · REQ-2025-0042' }).waitFor({ timeout: 60_000 });
      await expectAccessible(p, 'the timeline for an appeals officer');
      await p.goBack();
      await p.locator('h1', { hasText: 'REQ-2025-0042' }).waitFor({ timeout: 60_000 });
      await p.locator('#rd-audit').waitFor();
      const [download] = await Promise.all([p.waitForEvent('download', { timeout: 60_000 }), p.getByRole('button', { name: BUTTON }).click()]);
      expect(download.suggestedFilename()).toBe('article-78-packet-req-2025-0042.pdf');
      const file = join(out, 'appeals-officer.pdf');
      await download.saveAs(file);
      expect(execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ')).toContain('Basis of appeal: Pages are missing.');
      await expectAccessible(p, 'the request page for an appeals officer');
    } finally {
      await officer.close();
    }
  });

  it('says, in words of the status it shows, that the request moved on once every department returned', async () => {
    await openRequest(ids.full ?? '', 'REQ-2025-0042');
    let asked = '';
    page.once('dialog', (d) => {
      asked = d.message();
      void d.accept();
    });
    await page.getByRole('button', { name: 'Start preparing the release' }).click();
    await expect
      .poll(() => page.locator('.rd-page .banner-ok').allTextContents())
      .toContain('REQ-2025-0042 is now Preparing release: its files can be reviewed and blacked out.');
    expect(asked).toContain('Start preparing the release, so review and redaction can begin?');
    await expectAccessible(page, 'the request page after it moved on');
  });
});
