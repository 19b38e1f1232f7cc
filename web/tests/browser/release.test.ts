// Releasing records in Chromium against a started service: a cleared file, a cleared PDF
// and the blacked-out copy of another PDF assembled from the release queue, sent by the
// status-page link, then by a one-click link that a fresh browser redeems through the
// public operation: plain files arrive byte for byte, PDFs stamped with the recipient, the
// original of the blacked-out file never. A revoked package's link is refused.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import type { Browser } from './chromium';
import { seedRequest } from './seedRows';
import { startServiceStack, until, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const results = join(web, 'test-results');
const MINUTES = 'Board minutes of the October meeting.\n';

let stack: ServiceStack;
let operator = '';
let fresh: Browser;
let requestId = '';
const displayId = 'REQ-2026-0441';
const ids = new Map<string, string>();

function tinyPdf(line: string): string {
  const stream = `BT /F1 24 Tf 72 680 Td (${line}) Tj ET`;
  return (
    '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n' +
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n' +
    `4 0 obj << /Length ${stream.length} >> stream\n${stream}\nendstream endobj\n` +
    '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n'
  );
}

async function query<T>(text: string, variables: Record<string, unknown> = {}): Promise<T> {
  const answer = await stack.graphql<T>(operator, text, variables);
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

async function putBytes(fileId: string, body: Buffer, contentType: string) {
  const grant = JSON.parse(
    (await query<{ getFileUploadUrl: string }>('mutation ($id: ID!) { getFileUploadUrl(fileNodeId: $id) }', { id: fileId })).getFileUploadUrl,
  ) as {
    url: string;
  };
  const hash = createHash('sha256').update(body).digest('base64');
  expect(await put(grant.url, body, { 'content-type': contentType, 'x-amz-checksum-sha256': hash })).toBe(200);
}

async function upload(name: string, contentType: string, text: string | Buffer, onRequest = requestId): Promise<string> {
  const body = typeof text === 'string' ? Buffer.from(text, 'utf8') : text;
  const created = await query<{ createFileNode: { id: string } }>(
    'mutation ($r: ID!, $n: String!, $t: String, $s: Int!, $h: String) { createFileNode(requestId: $r, name: $n, contentType: $t, size: $s, contentHash: $h) { id } }',
    { r: onRequest, n: name, t: contentType, s: body.length, h: createHash('sha256').update(body).digest('hex') },
  );
  await putBytes(created.createFileNode.id, body, contentType);
  ids.set(name, created.createFileNode.id);
  return created.createFileNode.id;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes: Buffer) => {
  let c = 0xffffffff;
  for (const b of bytes) c = (CRC_TABLE[(c ^ b) & 0xff] ?? 0) ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

/** A `width` x `height` RGB picture whose pixels differ along both axes, its top `dark` rows black (the line a bar over the top hides). */
function patternedPng(width: number, height: number, dark: number): Buffer {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; x += 1) {
      const at = row + 1 + x * 3;
      if (y < dark) continue;
      raw[at] = 128 + (x % 127);
      raw[at + 1] = y % 251;
      raw[at + 2] = (x + y) % 253;
    }
  }
  const chunk = (type: string, data: Buffer) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const pngSize = (png: Buffer) => ({ width: png.readUInt32BE(16), height: png.readUInt32BE(20) });

const fileRow = async (id: string) =>
  (
    await query<{ getFileNode: { state: string; scanState: string; pairedRedactedId: string | null } }>(
      'query ($id: ID!) { getFileNode(id: $id) { state scanState pairedRedactedId } }',
      { id },
    )
  ).getFileNode;

const decide = (id: string, to: string) =>
  query('mutation ($f: ID!, $t: String!) { transitionFileNode(fileId: $f, expectedState: "internal_pending_review", to: $t) }', { f: id, t: to });

/** The newest mail in the outbox holding `marker`, quoted-printable undone. */
function mailWith(marker: string): string {
  const dir = join(stack.dataDir, 'outbox');
  const texts = readdirSync(dir)
    .map((f) => join(dir, f))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
    .map((f) =>
      readFileSync(f, 'utf8')
        .replace(/=\r?\n/g, '')
        .replace(/=3D/g, '='),
    );
  const found = texts.find((t) => t.includes(marker));
  if (found === undefined) throw new Error(`no mail holding ${marker}`);
  return found;
}

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'release',
    demo: true,
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'release-operator', ['tenant-admin', 'reviewer', 'rao']);
  ({ id: requestId } = seedRequest(stack, {
    displayId,
    status: 'responded',
    requesterName: 'Pat Quinn',
    requesterEmail: 'pat@example.org',
    sourceText: 'Board minutes and the library site plans.',
    arrival: { date: '2026-11-02', minutes: 600, utc: '2026-11-02T15:00:00.000Z' },
  }));
  await upload('minutes.txt', 'text/plain', MINUTES);
  await upload('plan.pdf', 'application/pdf', tinyPdf('Site plan for the new library'));
  const report = await upload('report.pdf', 'application/pdf', tinyPdf('Report naming a private person'));
  for (const id of ids.values()) await until(async () => (await fileRow(id)).scanState === 'clean', 'the virus check');
  await decide(ids.get('minutes.txt')!, 'cleared');
  await decide(ids.get('plan.pdf')!, 'cleared');
  await decide(report, 'needs_redaction');
  const copyBody = Buffer.from(tinyPdf('Report naming XXXXXXXXXXXXXXXXX'), 'utf8');
  const copy = await query<{ createRedactedArtifact: { id: string } }>(
    'mutation ($o: ID!, $h: String!, $s: Int!) { createRedactedArtifact(originalId: $o, contentHash: $h, size: $s, contentType: "application/pdf") { id } }',
    { o: report, h: createHash('sha256').update(copyBody).digest('hex'), s: copyBody.length },
  );
  const copyId = copy.createRedactedArtifact.id;
  await putBytes(copyId, copyBody, 'application/pdf');
  ids.set('copy', copyId);
  await until(async () => (await fileRow(copyId)).state === 'redacted' && (await fileRow(copyId)).scanState === 'clean', 'the blacked-out copy');
  fresh = await stack.anotherBrowser();
}, 600_000);

afterAll(async () => {
  await fresh?.close();
  await stack?.close();
});

const apiKey = () => (JSON.parse(readFileSync(join(stack.dataDir, 'service.json'), 'utf8')) as { apiKey: string }).apiKey;

/** The public operation the release-review page calls, from a page of the fresh browser. */
async function openReleaseReview(page: Page, token: string, secret: string) {
  return page.evaluate(
    async ({ key, s, k }) => {
      const res = await fetch('/graphql', {
        method: 'POST',
        headers: { 'content-type': 'application/json', 'x-api-key': key },
        body: JSON.stringify({
          query: 'mutation ($t: String!, $k: String!) { getReleaseReview(op: "view", token: $t, redeemSecret: $k) }',
          variables: { t: s, k },
        }),
      });
      return (await res.json()) as { data?: { getReleaseReview: string | null }; errors?: { message: string }[] };
    },
    { key: apiKey(), s: token, k: secret },
  );
}

interface Listed {
  fileId: string;
  name: string;
  url: string;
  contentType: string | null;
}

describe('release queue, panel and delivery against the service', () => {
  it('assembles from the queue, sends by both links, and the mailed link hands out the released files only', async () => {
    const page = await stack.browser.context.newPage();
    const crashes: string[] = [];
    page.on('pageerror', (e) => crashes.push(e.message));
    await signInThroughAuthenticator(page, `${stack.url}/release`, 'rao@demo.example', PASSWORD);
    const row = page.locator('tr', { hasText: displayId });
    await row.waitFor();
    expect(await row.innerText()).toContain('3');
    await page.screenshot({ path: join(results, 'release-queue.png'), fullPage: true });
    await expectAccessible(page, 'the release queue');

    await row.getByRole('button', { name: 'Assemble…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('group', { name: 'Select files for the release package' }).waitFor();
    const offered = await dialog.locator('.rl-file-name').allInnerTexts();
    expect(offered).toEqual(['minutes.txt', 'plan.pdf', 'report.pdf (redacted)']);
    await expectAccessible(page, 'the assembly dialog');
    for (const name of ['plan.pdf', 'minutes.txt', 'report.pdf (redacted)']) await dialog.getByRole('checkbox', { name }).check();
    expect(await dialog.getByLabel('Delivered to (email/address)').inputValue()).toBe('pat@example.org');
    // a refused assembly is said beside the button pressed, below the file list, and focused
    await page.route('**/graphql', (route) =>
      (route.request().postData() ?? '').includes('assembleReleasePackage')
        ? route.fulfill({
            status: 200,
            contentType: 'application/json',
            body: JSON.stringify({ data: null, errors: [{ message: 'release was changed by someone else' }] }),
          })
        : route.continue(),
    );
    await dialog.getByRole('button', { name: 'Assemble release (3)' }).click();
    const refusal = dialog.getByRole('alert');
    await refusal.waitFor();
    await page.unroute('**/graphql');
    expect(await refusal.evaluate((el) => el.nextElementSibling?.classList.contains('rl-modal-actions'))).toBe(true);
    await expect.poll(() => refusal.evaluate((el) => el === document.activeElement)).toBe(true);
    await expectAccessible(page, 'a refused assembly');
    await dialog.getByRole('button', { name: 'Assemble release (3)' }).click();
    await dialog.getByText('Release assembled').waitFor();
    // the form is gone: its result has focus, not the page behind the dialog
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('role') === 'status' && document.activeElement.textContent))
      .toContain('The release package is ready.');
    await page.screenshot({ path: join(results, 'release-assembled.png'), fullPage: true });
    await dialog.getByRole('button', { name: 'Send to requester' }).click();
    // an assembled package cannot go by the one-click link yet
    expect(await dialog.getByRole('radio', { name: /Portal magic link/ }).isDisabled()).toBe(true);
    expect(await dialog.getByRole('radio', { name: /Secure download link/ }).isChecked()).toBe(true);
    await dialog.getByRole('button', { name: 'Send', exact: true }).click();
    await dialog.getByText('The records were delivered to the requester.').waitFor();
    await expect
      .poll(() => page.evaluate(() => document.activeElement?.getAttribute('role') === 'status' && document.activeElement.textContent))
      .toBe('The records were delivered to the requester.');
    await dialog.getByRole('button', { name: 'Done' }).click();
    const statusMail = mailWith(`/status?id=${displayId}`);
    expect(statusMail).toContain('pat@example.org');
    // delivered and already answered: the request is closed and leaves the queue
    await page.getByText('Nothing ready to release').waitFor();

    await page.goto(`${stack.url}/requests/${requestId}#rd-release`);
    const panel = page.locator('#rd-release');
    const packageRow = panel.locator('tbody tr').first();
    await packageRow.getByText('Sent').waitFor();
    expect(await packageRow.innerText()).toContain('pat@example.org');
    await expectAccessible(page, 'the release panel with a sent package');
    await packageRow.getByRole('button', { name: 'Send to requester' }).click();
    expect(await packageRow.getByRole('radio', { name: /Portal magic link/ }).isChecked()).toBe(true);
    await packageRow.getByLabel(/Requester email/).fill('');
    await packageRow.getByRole('button', { name: 'Send', exact: true }).click();
    await packageRow.getByText("Enter the requester's email to send a portal link.").waitFor();
    await packageRow.getByLabel(/Requester email/).fill('pat@example.org');
    await packageRow.getByRole('button', { name: 'Send', exact: true }).click();
    await packageRow.getByText('The records were delivered to the requester.').waitFor();
    await page.screenshot({ path: join(results, 'release-panel.png'), fullPage: true });

    const link = /https:\/\/[^\s]+\/release-review\?s=([A-Za-z0-9_-]+)&k=([A-Za-z0-9_-]+)/.exec(mailWith('/release-review?s='));
    expect(link).not.toBeNull();
    const [address, token, secret] = [link![0], link![1]!, link![2]!];

    // a fresh browser that never signed in opens the mailed link and redeems it
    const visitor = await fresh.context.newPage();
    await visitor.goto(address);
    // the release-review page redeems the link once on opening; the calls below are the page's own operation again
    await visitor.getByRole('heading', { level: 2, name: 'Your records are ready' }).waitFor();
    // the language choice has its own line above the agency's mark: the two never touch
    const language = await visitor.locator('.portal-mh .portal-lang').boundingBox();
    const mark = await visitor.locator('.portal-mh-mark, .portal-mh-medallion').first().boundingBox();
    expect(language !== null && mark !== null && mark.y >= language.y + language.height).toBe(true);
    await visitor.screenshot({ path: join(results, 'release-review.png') });
    const wrong = await openReleaseReview(visitor, token, `${secret}x`);
    expect(wrong.errors?.[0]?.message).toBe('This link is no longer available.');
    const answer = await openReleaseReview(visitor, token, secret);
    expect(answer.errors).toBeUndefined();
    const listing = JSON.parse(answer.data!.getReleaseReview!) as { ready: boolean; files: Listed[] };
    expect(listing.ready).toBe(true);
    expect(listing.files.map((f) => f.name).sort()).toEqual(['minutes.txt', 'plan.pdf', 'report.pdf (redacted)']);
    expect(listing.files.map((f) => f.fileId)).not.toContain(ids.get('report.pdf'));

    for (const file of listing.files) {
      // fetched by the visitor's page, which trusts the service as the browser does
      const got = await visitor.evaluate(async (url) => {
        const res = await fetch(url);
        const bytes = new Uint8Array(await res.arrayBuffer());
        let binary = '';
        for (const b of bytes) binary += String.fromCharCode(b);
        return { status: res.status, disposition: res.headers.get('content-disposition') ?? '', body: btoa(binary) };
      }, file.url);
      expect(got.status).toBe(200);
      expect(got.disposition).toContain('attachment');
      const body = Buffer.from(got.body, 'base64');
      if (file.name === 'minutes.txt') {
        expect(body.equals(Buffer.from(MINUTES, 'utf8'))).toBe(true);
        continue;
      }
      expect(file.contentType).toBe('application/pdf');
      const saved = join(results, `released-${file.fileId}.pdf`);
      writeFileSync(saved, body);
      const text = execFileSync('pdftotext', ['-raw', saved, '-'], { encoding: 'utf8' });
      expect(text).toContain('Released to pat@example.org');
      expect(text).toContain(file.name === 'plan.pdf' ? 'Site plan for the new library' : 'XXXXXXXXXXXXXXXXX');
      expect(text).not.toContain('private person');
    }
    const counted = await query<{ listReleasesByRequest: { items: { id: string; status: string; downloadCount: number }[] } }>(
      'query ($r: ID!) { listReleasesByRequest(requestId: $r) { items { id status downloadCount } } }',
      { r: requestId },
    );
    const pkg = counted.listReleasesByRequest.items[0]!;
    // the page's opening and the calls after it are one opening of the link: counted once
    expect([pkg.status, pkg.downloadCount]).toEqual(['downloaded', 1]);

    stack.run(['release', 'revoke', '--data', stack.dataDir, '--tenant', 'demo', '--release', pkg.id]);
    expect((await openReleaseReview(visitor, token, secret)).errors?.[0]?.message).toBe('This link is no longer available.');
    await page.reload();
    await panel.locator('tbody tr').first().getByText('Revoked').waitFor();
    expect(await panel.locator('tbody tr').first().getByRole('button').count()).toBe(0);
    expect(crashes).toEqual([]);
  });

  it('offers Assemble beside a sent package when new files are ready, counting only those, and asks before publishing', async () => {
    const later = 'REQ-2026-0442';
    const { id: laterId } = seedRequest(stack, {
      displayId: later,
      status: 'assembling',
      requesterName: 'Sam Ortiz',
      requesterEmail: 'sam@example.org',
      sourceText: 'Road repair contracts, 2024 and 2025.',
      arrival: { date: '2026-11-03', minutes: 600, utc: '2026-11-03T15:00:00.000Z' },
    });
    const first = await upload('contract-2024.txt', 'text/plain', 'Contract for 2024 road repairs.\n', laterId);
    const second = await upload('contract-2025.txt', 'text/plain', 'Contract for 2025 road repairs.\n', laterId);
    for (const id of [first, second]) await until(async () => (await fileRow(id)).scanState === 'clean', 'the virus check');
    await decide(first, 'cleared');
    const made = await query<{ assembleReleasePackage: string }>(
      'mutation ($r: ID!, $f: [ID!]!) { assembleReleasePackage(requestId: $r, fileIds: $f, deliveredTo: "sam@example.org") }',
      { r: laterId, f: [first] },
    );
    const sentId = (JSON.parse(made.assembleReleasePackage) as { id: string }).id;
    await query('mutation ($id: ID!) { markReleaseSent(releaseId: $id) }', { id: sentId });
    // the second file is cleared after the first went out
    await decide(second, 'cleared');

    const page = await stack.browser.context.newPage();
    await page.goto(`${stack.url}/release`);
    const row = page.locator('tr', { hasText: later });
    await row.waitFor();
    // one file ready beyond the sent package: its delivery control, and Assemble beside it
    expect((await row.locator('td').allInnerTexts())[3]).toBe('1');
    expect(await row.getByRole('button', { name: 'Send to requester' }).count()).toBe(1);
    expect(await row.getByRole('button', { name: 'Assemble…' }).count()).toBe(1);
    await expectAccessible(page, 'a queue row with a sent package and a new file ready');
    await row.getByRole('button', { name: 'Assemble…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('group', { name: 'Select files for the release package' }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });

    // the reading room is public: publishing asks first, and a no leaves it as it was
    await page.goto(`${stack.url}/requests/${laterId}#rd-release`);
    const packageRow = page.locator('#rd-release tbody tr').first();
    const publish = packageRow.getByRole('button', { name: 'Publish to reading room' });
    await publish.waitFor();
    const questions: string[] = [];
    page.once('dialog', (d) => {
      questions.push(d.message());
      void d.dismiss();
    });
    await publish.click();
    await expect.poll(() => questions.length).toBe(1);
    expect(questions[0]).toContain('public reading room');
    const published = async () =>
      (
        await query<{ getReleasePackage: { publishedToLibrary: boolean | null } }>('query ($id: ID!) { getReleasePackage(id: $id) { publishedToLibrary } }', {
          id: sentId,
        })
      ).getReleasePackage.publishedToLibrary;
    expect(await published()).toBe(false);
    page.once('dialog', (d) => void d.accept());
    await publish.click();
    await packageRow.getByRole('button', { name: 'Remove from reading room' }).waitFor();
    expect(await published()).toBe(true);
    // and says it is done
    await page.locator('#rd-release').getByRole('status').filter({ hasText: 'Published to the reading room.' }).waitFor();
    await expectAccessible(page, 'a release just published to the reading room');
    await page.close();
  });
  it('releases a tall picture and PDF page at their resolution, the stamp on a band above the record, and names each file once', async () => {
    const { id: tallId } = seedRequest(stack, {
      displayId: 'REQ-2026-0443',
      status: 'responded',
      requesterName: 'Lee Park',
      requesterEmail: 'lee@example.org',
      sourceText: "The clerk's e-mail thread.",
      arrival: { date: '2026-11-04', minutes: 600, utc: '2026-11-04T15:00:00.000Z' },
    });
    // a copy as the black-out engine writes a long e-mail body: 1600 pixels wide, taller than copies were once shrunk to, its first line at the very top
    const picture = patternedPng(1600, 3000, 40);
    // and a page as the same engine writes one: a picture at 144 dpi, taller than PDF printing draws pictures
    const doc = await PDFDocument.create();
    const pagePicture = await doc.embedPng(patternedPng(200, 9000, 0));
    const pdfPage = doc.addPage([100, 4500]);
    pdfPage.drawImage(pagePicture, { x: 0, y: 0, width: 100, height: 4500 });
    pdfPage.drawText('From: clerk@example.org', { x: 6, y: 4500 - 12, size: 7, font: await doc.embedFont(StandardFonts.Helvetica) });
    const pdf = Buffer.from(await doc.save());
    const files = [
      await upload('thread (redacted).png', 'image/png', picture, tallId),
      await upload('thread (redacted).pdf', 'application/pdf', pdf, tallId),
      // two copies of one name, as a .jpg and a .png of the same photo both give
      await upload('photo-gps (redacted).png', 'image/png', patternedPng(8, 8, 0), tallId),
      await upload('photo-gps (redacted).png', 'image/png', patternedPng(9, 9, 0), tallId),
    ];
    for (const id of files) await until(async () => (await fileRow(id)).scanState === 'clean', 'the virus check');
    for (const id of files) await decide(id, 'cleared');
    const made = await query<{ assembleReleasePackage: string }>(
      'mutation ($r: ID!, $f: [ID!]!) { assembleReleasePackage(requestId: $r, fileIds: $f, deliveredTo: "lee@example.org") }',
      { r: tallId, f: files },
    );
    const releaseId = (JSON.parse(made.assembleReleasePackage) as { id: string }).id;
    await query('mutation ($id: ID!) { markReleaseSent(releaseId: $id) }', { id: releaseId });
    const listed = JSON.parse(
      (await query<{ getReleaseDownloadUrl: string }>('mutation ($id: ID!) { getReleaseDownloadUrl(releaseId: $id) }', { id: releaseId }))
        .getReleaseDownloadUrl,
    ) as {
      urls: Listed[];
    };
    expect(listed.urls.map((f) => f.name)).toEqual([
      'thread (redacted).png',
      'thread (redacted).pdf',
      'photo-gps (redacted).png',
      'photo-gps (redacted) (2).png',
    ]);

    const page = await stack.browser.context.newPage();
    await page.goto(`${stack.url}/release`);
    const fetched = async (url: string) =>
      Buffer.from(
        await page.evaluate(async (address) => {
          const bytes = new Uint8Array(await (await fetch(address)).arrayBuffer());
          let binary = '';
          for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return btoa(binary);
        }, url),
        'base64',
      );

    // the picture: every pixel of the record as it was, under the band
    const releasedPicture = await fetched(listed.urls[0]!.url);
    const size = pngSize(releasedPicture);
    const band = size.height - 3000;
    expect(size.width).toBe(1600);
    expect(band).toBeGreaterThan(15);
    expect(band).toBeLessThan(120);
    const differing = await page.evaluate(
      async ([original, copy, top]) => {
        const pixels = async (base64: string) => {
          const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const ctx = canvas.getContext('2d')!;
          ctx.drawImage(bitmap, 0, 0);
          return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
        };
        const a = await pixels(original);
        const b = await pixels(copy);
        let off = 0;
        for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i + top * 1600 * 4]) off += 1;
        return off;
      },
      [picture.toString('base64'), releasedPicture.toString('base64'), band] as const,
    );
    expect(differing).toBe(0);

    // the PDF: the page grows by the band, its picture keeps every pixel, the stamp sits above the first line
    const saved = join(results, 'released-tall.pdf');
    writeFileSync(saved, await fetched(listed.urls[1]!.url));
    const info = execFileSync('pdfinfo', [saved], { encoding: 'utf8' });
    const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info) ?? [];
    expect(Number(width)).toBe(100);
    const pdfBand = Number(height) - 4500;
    expect(pdfBand).toBeGreaterThan(10);
    const images = execFileSync('pdfimages', ['-list', saved], { encoding: 'utf8' }).split('\n')[2]?.trim().split(/\s+/) ?? [];
    expect([images[3], images[4]]).toEqual(['200', '9000']);
    const words = execFileSync('pdftotext', ['-bbox', saved, '-'], { encoding: 'utf8' });
    const box = (word: string) => {
      const m = new RegExp(`yMin="([\\d.]+)" xMax="[\\d.]+" yMax="([\\d.]+)">${word}<`).exec(words);
      return m ? { top: Number(m[1]), bottom: Number(m[2]) } : undefined;
    };
    expect(box('Released')!.bottom).toBeLessThanOrEqual(pdfBand);
    expect(box('example.org')!.top).toBeGreaterThanOrEqual(pdfBand);
    await page.close();
  }, 300_000);
});
