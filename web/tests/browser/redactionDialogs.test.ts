// Blacking out in Chromium against a started service: a reviewer saves a blacked-out
// PDF (after an upload that fails and is saved again), a blacked-out picture and a copy
// made in another program, and a two-page TIFF scan blacked out page by page. The copies are read back: the boxed text and the picture's
// hidden text are gone from their bytes, the originals are byte for byte what was
// uploaded, and the release side sees only the copies.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream, type PDFRef } from 'pdf-lib';
import type { Dialog, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildZip } from '../../review/containers/fixtures/buildZip';
import { crc32 } from '../../review/redaction/checksums';
import { tiffPage, writeTiff } from '../../review/redaction/fixtures/tiffFixture';
import { encodePng } from '../../review/redaction/png';
import { DEMO_PASSWORD as PASSWORD } from '../support/standIn.mjs';
import { expectAccessible } from './axe';
import { drag } from './boxDrag';
import { startServiceStack, web, type ServiceStack } from './serviceStack';
import { signInThroughAuthenticator } from './signIn';

const results = join(web, 'test-results');
const SECRET = 'SECRET-NAME-4417';

let stack: ServiceStack;
let operator = '';
let reviewerToken = '';
let requestId = '';
const originals = new Map<string, { id: string; hash: string }>();

function tinyPdf(lines: string[]): string {
  const stream = lines.map((l, i) => `BT /F1 24 Tf 72 ${700 - i * 60} Td (${l}) Tj ET`).join('\n');
  return (
    '%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n' +
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >> endobj\n' +
    `4 0 obj << /Length ${stream.length} >> stream\n${stream}\nendstream endobj\n` +
    '5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n'
  );
}

/** A 200×100 white picture with a red square at the top left and an author text chunk. */
function pictureWithAuthor(): Buffer {
  const width = 200;
  const height = 100;
  const rgba = new Uint8Array(width * height * 4).fill(255);
  for (let y = 10; y < 40; y++) for (let x = 10; x < 40; x++) rgba.set([220, 20, 20, 255], (y * width + x) * 4);
  const png = Buffer.from(encodePng(width, height, rgba));
  const data = Buffer.from(`Author\0${SECRET}`, 'latin1');
  const chunk = Buffer.alloc(12 + data.length);
  chunk.writeUInt32BE(data.length, 0);
  chunk.write('tEXt', 4, 'latin1');
  data.copy(chunk, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 8 + data.length)), 8 + data.length);
  // right after the header, where picture readers look for it
  const afterHeader = 8 + 25;
  return Buffer.concat([png.subarray(0, afterHeader), chunk, png.subarray(afterHeader)]);
}

/** Pixels of a PNG written without filters, as the app writes its copies. */
function decodePng(bytes: Buffer): { width: number; height: number; rgba: Buffer } {
  let at = 8;
  let width = 0;
  let height = 0;
  const idat: Buffer[] = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) raw.copy(rgba, y * width * 4, y * (1 + width * 4) + 1, (y + 1) * (1 + width * 4));
  return { width, height, rgba };
}

/** Two 200×100 white pages: a red square at the top left of the first, a blue block at the bottom right of the second. */
function twoPageScan(): Uint8Array {
  return writeTiff([
    tiffPage(200, 100, [255, 255, 255], { x: 10, y: 10, w: 30, h: 30, rgb: [220, 20, 20] }),
    tiffPage(200, 100, [255, 255, 255], { x: 150, y: 60, w: 40, h: 30, rgb: [20, 20, 220] }),
  ]);
}

/** Each page of a PDF rendered at 72 dpi as RGB pixels. */
function renderPages(pdf: string): { width: number; height: number; rgb: Buffer }[] {
  const dir = join(results, 'tiff-pages');
  mkdirSync(dir, { recursive: true });
  execFileSync('pdftoppm', ['-r', '72', pdf, join(dir, 'page')]);
  return readdirSync(dir)
    .filter((f) => f.endsWith('.ppm'))
    .sort()
    .map((f) => {
      const ppm = readFileSync(join(dir, f));
      const [, w, h] = ppm.toString('latin1', 0, 40).split(/\s+/);
      return { width: Number(w), height: Number(h), rgb: ppm.subarray(ppm.indexOf('255\n') + 4) };
    });
}

const DOCX = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';
const docx = (text: string) =>
  Buffer.from(buildZip([{ name: 'word/document.xml', data: `<w:document><w:body><w:p><w:r><w:t>${text}</w:t></w:r></w:p></w:body></w:document>` }]));

const sha256 = (b: Buffer) => createHash('sha256').update(b).digest('hex');

async function query<T>(text: string, variables: Record<string, unknown> = {}, token = operator): Promise<T> {
  const answer = await stack.graphql<T>(token, text, variables);
  if (answer.errors?.length) throw new Error(answer.errors[0]?.message);
  return answer.data as T;
}

function https(method: string, url: string, body?: Buffer, headers: Record<string, string> = {}): Promise<{ status: number; body: Buffer }> {
  const ca = readFileSync(join(stack.dataDir, 'tls', 'ca.pem'));
  return new Promise((resolve, reject) => {
    const extra = body ? { 'content-length': String(body.length) } : {};
    const req = request(url, { method, ca, headers: { ...headers, ...extra } }, (res) => {
      const parts: Buffer[] = [];
      res.on('data', (c: Buffer) => parts.push(c)).on('end', () => resolve({ status: res.statusCode ?? 0, body: Buffer.concat(parts) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function upload(name: string, contentType: string, body: Buffer): Promise<string> {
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
  const put = await https('PUT', grant.url, body, { 'content-type': contentType, 'x-amz-checksum-sha256': hash.toString('base64') });
  expect(put.status).toBe(200);
  await query(
    'mutation ($id: ID!) { transitionFileNode(fileId: $id, expectedState: "internal_pending_review", to: "needs_redaction") }',
    { id },
    reviewerToken,
  );
  originals.set(name, { id, hash: hash.toString('hex') });
  return id;
}

/** The stored bytes of a file, as a records officer downloads them. */
async function storedBytes(id: string): Promise<Buffer> {
  const answer = await query<{ getFileRenderUrl: string }>('mutation ($id: ID!) { getFileRenderUrl(fileNodeId: $id, renderKind: "download") }', { id });
  const got = await https('GET', (JSON.parse(answer.getFileRenderUrl) as { url: string }).url);
  expect(got.status).toBe(200);
  return got.body;
}

interface FileRow {
  id: string;
  name: string;
  state: string;
  contentType: string | null;
  pairedRedactedId: string | null;
  pairedOriginalId: string | null;
}

async function requestFiles(): Promise<FileRow[]> {
  const answer = await query<{ listFileNodes: { items: FileRow[] } }>(
    'query ($r: ID!) { listFileNodes(filter: { requestId: { eq: $r } }, limit: 500) { items { id name state contentType pairedRedactedId pairedOriginalId } } }',
    { r: requestId },
  );
  return answer.listFileNodes.items;
}

/** The original and its one paired copy, checked from both sides. */
async function pairOf(originalName: string): Promise<{ original: FileRow; copy: FileRow; all: FileRow[] }> {
  const all = await requestFiles();
  const original = all.find((f) => f.id === originals.get(originalName)?.id);
  expect(original?.state).toBe('locked_internal');
  const copy = all.find((f) => f.id === original?.pairedRedactedId);
  expect(copy?.state).toBe('redacted');
  expect(copy?.pairedOriginalId).toBe(original?.id);
  return { original: original!, copy: copy!, all };
}

/** What a release may pick: cleared or redacted files that are not a locked original. */
const releasable = (files: FileRow[]) => files.filter((f) => (f.state === 'cleared' || f.state === 'redacted') && !f.pairedRedactedId).map((f) => f.id);

beforeAll(async () => {
  stack = await startServiceStack({
    name: 'redaction-dialogs',
    demo: true,
  });
  mkdirSync(results, { recursive: true });
  operator = stack.mintToken('demo', 'redaction-operator', ['tenant-admin', 'rao']);
  reviewerToken = stack.mintToken('demo', 'redaction-rao', ['rao']);
  requestId = stack.insertRow('Request', { displayId: 'REQ-2026-0480', status: 'assembling', requesterName: 'Dana Ruiz', initialResponseDue: '2026-12-30' });
  await upload('incident.pdf', 'application/pdf', Buffer.from(tinyPdf([`Witness: ${SECRET}`, 'Filed by the records office'])));
  await upload('scene.png', 'image/png', pictureWithAuthor());
  await upload('ledger.rtf', 'application/rtf', Buffer.from(`{\\rtf1 Account holder ${SECRET}}`));
  await upload('note.txt', 'text/plain', Buffer.from(`Call the witness ${SECRET} on Monday.\nThe rest can go out.`));
  await upload('memo.docx', DOCX, docx(`Memo about ${SECRET}`));
  await upload('blank.docx', DOCX, docx(''));
  await upload('scan.tif', 'image/tiff', Buffer.from(twoPageScan()));
  // 3,000 lines, far past one page's height: the witness is named on line 2,501, the first of the last page
  const thread = Array.from({ length: 3000 }, (_, i) => (i === 2500 ? `Witness ${SECRET} called again.` : `Line ${i + 1} of the thread.`));
  await upload('thread.txt', 'text/plain', Buffer.from(thread.join('\n')));
}, 600_000);

afterAll(async () => {
  await stack?.close();
});

let page: Page | undefined;
async function queue(): Promise<Page> {
  if (page === undefined) {
    page = await stack.browser.context.newPage();
    await page.setViewportSize({ width: 1280, height: 1000 });
    await signInThroughAuthenticator(page, `${stack.url}/review`, 'reviewer@demo.example', PASSWORD);
  } else {
    await page.goto(`${stack.url}/review`);
  }
  await page.getByRole('heading', { name: 'Waiting to be blacked out' }).waitFor();
  return page;
}

describe('black-out dialogs against the service', () => {
  it('saves a blacked-out PDF after a failed upload, and its bytes no longer hold the text', async () => {
    const p = await queue();
    const originalBefore = await storedBytes(originals.get('incident.pdf')!.id);
    await p.getByRole('article', { name: 'incident.pdf' }).getByRole('button', { name: 'Black out (document)' }).click();
    const dialog = p.getByRole('dialog', { name: 'Black out: incident.pdf' });
    const sheet = dialog.locator('.box-editor-page').first();
    await sheet.waitFor();
    const save = dialog.getByRole('button', { name: 'Save blacked-out copy' });
    expect(await save.isDisabled()).toBe(true);
    expect(await dialog.innerText()).toContain('0 areas blacked out');
    // the witness line sits 92 points below the top of a 792-point page
    await drag(p, sheet, [0.05, 0.08], [0.95, 0.16]);
    expect(await dialog.innerText()).toContain('1 area blacked out');

    // Escape in the box's reason list closes only the list; Escape and the close button ask
    // before the box is dropped, and answering Cancel keeps it
    const asked: string[] = [];
    const answer = (d: Dialog) => {
      asked.push(d.message());
      void d.dismiss();
    };
    p.on('dialog', answer);
    await dialog.getByRole('combobox', { name: "This box's legal reason" }).press('Escape');
    await dialog.locator('.modal-title').click();
    await p.keyboard.press('Escape');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => asked.length).toBe(3);
    p.off('dialog', answer);
    expect(asked).toEqual(['Discard 1 box?', 'Discard 1 box?', 'Discard 1 box?']);
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.innerText()).toContain('1 area blacked out');
    await expectAccessible(p, 'the PDF black-out dialog');
    await p.screenshot({ path: join(results, 'redaction-pdf-dialog.png') });

    // the first upload is cut off after the copy was registered
    await p.route('**/objects/**', (route) => (route.request().method() === 'PUT' ? route.abort('connectionreset') : route.fallback()));
    await save.click();
    await dialog.getByRole('alert').filter({ hasText: 'Something went wrong' }).waitFor();
    expect(await dialog.getByRole('alert').innerText()).toContain("Can't reach the server");
    await p.unroute('**/objects/**');
    expect(await dialog.innerText()).toContain('1 area blacked out');
    const afterFailure = await requestFiles();
    const original = afterFailure.find((f) => f.id === originals.get('incident.pdf')!.id);
    expect(original?.state).toBe('needs_redaction');
    expect(original?.pairedRedactedId ?? null).toBeNull();
    expect(afterFailure.filter((f) => f.pairedOriginalId === original?.id).map((f) => f.state)).toEqual(['internal_pending_review']);

    await save.click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => p.getByRole('article', { name: 'incident.pdf' }).count()).toBe(0);

    const { copy, all } = await pairOf('incident.pdf');
    expect(copy.name).toBe('incident (redacted).pdf');
    expect(copy.contentType).toBe('application/pdf');
    // the copy whose upload failed can never be released
    expect(
      all
        .filter((f) => f.pairedOriginalId === originals.get('incident.pdf')!.id)
        .map((f) => f.state)
        .sort(),
    ).toEqual(['discarded', 'redacted']);
    expect(releasable(all)).toContain(copy.id);
    expect(releasable(all)).not.toContain(originals.get('incident.pdf')!.id);

    const copyBytes = await storedBytes(copy.id);
    expect(copyBytes.subarray(0, 5).toString('latin1')).toBe('%PDF-');
    expect(copyBytes.includes(Buffer.from(SECRET, 'latin1'))).toBe(false);
    const copyFile = join(results, 'redacted-incident.pdf');
    writeFileSync(copyFile, copyBytes);
    expect(execFileSync('pdftotext', [copyFile, '-'], { encoding: 'utf8' })).not.toContain(SECRET);
    const originalFile = join(results, 'original-incident.pdf');
    writeFileSync(originalFile, originalBefore);
    // the check can see the text where it is: the original still holds it
    expect(execFileSync('pdftotext', [originalFile, '-'], { encoding: 'utf8' })).toContain(SECRET);

    const originalAfter = await storedBytes(originals.get('incident.pdf')!.id);
    expect(sha256(originalAfter)).toBe(originals.get('incident.pdf')!.hash);
    expect(sha256(originalBefore)).toBe(originals.get('incident.pdf')!.hash);
  });

  it('saves a blacked-out picture as a PNG without its hidden text', async () => {
    const p = await queue();
    await p.getByRole('article', { name: 'scene.png' }).getByRole('button', { name: 'Black out (picture)' }).click();
    const dialog = p.getByRole('dialog', { name: 'Black out picture: scene.png' });
    const sheet = dialog.locator('.box-editor-page').first();
    await sheet.waitFor();
    await dialog.getByText('Author', { exact: true }).waitFor();
    // over the red square (10..40 of 200 × 100)
    await drag(p, sheet, [0.03, 0.06], [0.23, 0.45]);
    await expectAccessible(p, 'the picture black-out dialog');
    await p.screenshot({ path: join(results, 'redaction-picture-dialog.png') });
    await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
    await dialog.waitFor({ state: 'detached' });
    // the save is said politely, and focus lands on that message rather than the page
    const saved = p.getByRole('status').filter({ hasText: 'Saved the blacked-out copy of scene.png.' });
    await saved.waitFor();
    await expect.poll(() => saved.evaluate((el) => el === document.activeElement)).toBe(true);

    const { copy } = await pairOf('scene.png');
    expect(copy.name).toBe('scene (redacted).png');
    expect(copy.contentType).toBe('image/png');
    const bytes = await storedBytes(copy.id);
    expect(bytes.includes(Buffer.from(SECRET, 'latin1'))).toBe(false);
    const { width, rgba } = decodePng(bytes);
    const pixel = (x: number, y: number) => Array.from(rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));
    expect(pixel(25, 25)).toEqual([0, 0, 0, 255]);
    expect(pixel(150, 80)).toEqual([255, 255, 255, 255]);
    expect(sha256(await storedBytes(originals.get('scene.png')!.id))).toBe(originals.get('scene.png')!.hash);
  });

  it('takes a copy made in another program only with the attestation, and never a video', async () => {
    const p = await queue();
    await p.getByRole('article', { name: 'ledger.rtf' }).getByRole('button', { name: 'Black out in another program' }).click();
    const dialog = p.getByRole('dialog', { name: 'Black out in another program: ledger.rtf' });
    await dialog.waitFor();
    const downloaded = p.waitForEvent('download');
    await dialog.getByRole('button', { name: 'Download the file' }).click();
    const file = await downloaded;
    expect(file.suggestedFilename()).toBe('ledger.rtf');
    await dialog.getByText('Downloaded.').waitFor();
    expect(await dialog.getByRole('button', { name: 'Download again' }).count()).toBe(1);

    const chooser = dialog.getByLabel('Choose the blacked-out file');
    await chooser.setInputFiles({ name: 'screen.mov', mimeType: 'video/quicktime', buffer: Buffer.from('not really a video') });
    await dialog.getByText('Video redaction is not supported — video is review / release / withhold only. Choose the non-video redacted artifact.').waitFor();
    expect(await dialog.getByText(/^Selected:/).count()).toBe(0);

    // the other program handed back a PDF: the copy is named for what was uploaded
    const copyBody = Buffer.from('%PDF-1.4\n% Account holder XXXXXXXX\n%%EOF\n');
    await chooser.setInputFiles({ name: 'ledger-clean.pdf', mimeType: 'application/pdf', buffer: copyBody });
    await dialog.getByText(`Selected: ledger-clean.pdf (${copyBody.length} bytes)`).waitFor();
    const save = dialog.getByRole('button', { name: 'Save blacked-out copy' });
    expect(await save.isDisabled()).toBe(true);
    await dialog.getByRole('checkbox', { name: /I redacted this file in an external tool/ }).check();
    await dialog.getByLabel('Which program did you use? (optional)').fill('  WordPad ');
    await expectAccessible(p, 'the another-program dialog');
    await p.screenshot({ path: join(results, 'redaction-external-dialog.png') });
    await save.click();
    await dialog.waitFor({ state: 'detached' });

    const { copy } = await pairOf('ledger.rtf');
    expect([copy.name, copy.contentType]).toEqual(['ledger (redacted).pdf', 'application/pdf']);
    expect(await storedBytes(copy.id)).toEqual(copyBody);
    const events = await query<{ listEvents: { items: { type: string; fileNodeId: string | null; payloadJson: string }[] } }>(
      '{ listEvents(limit: 1000) { items { type fileNodeId payloadJson } } }',
    );
    const registered = events.listEvents.items.find((e) => e.type === 'file.uploaded' && e.fileNodeId === copy.id);
    const disposition = (JSON.parse(registered?.payloadJson ?? '{}') as { metadataDisposition?: Record<string, unknown> }).metadataDisposition;
    expect(disposition).toMatchObject({
      method: 'external-tool',
      contentRemovalVerifiedByProduct: false,
      attestation: { tool: 'WordPad' },
      sourceContentHash: originals.get('ledger.rtf')!.hash,
      redactedContentHash: sha256(copyBody),
    });
    const opened = events.listEvents.items.filter((e) => e.type === 'file.redaction_opened').map((e) => e.fileNodeId);
    expect(opened).toEqual(expect.arrayContaining(['incident.pdf', 'scene.png', 'ledger.rtf'].map((n) => originals.get(n)!.id)));
  });
  it('saves a 3,000-line email body whole, across the pages of a PDF', async () => {
    const p = await queue();
    await p.getByRole('article', { name: 'thread.txt' }).getByRole('button', { name: 'Black out (email)' }).click();
    const dialog = p.getByRole('dialog', { name: 'Black out email: thread.txt' });
    const sheets = dialog.locator('.box-editor-page');
    // laying out six tall pages takes minutes when the other cores are busy: a hang guard only
    await sheets.first().waitFor({ timeout: 300_000 });
    expect(await sheets.count()).toBe(6);
    const last = sheets.nth(5);
    // the page is far taller than the window: bring its top into view to draw there
    await last.evaluate((el) => el.scrollIntoView({ block: 'start' }));
    const shown = await last.boundingBox();
    if (shown === null) throw new Error('page not shown');
    // the first line of a page lies 24 to 44 page units from its top, the page 800 units wide
    const unit = shown.width / 800 / shown.height;
    await drag(p, last, [0.02, 20 * unit], [0.98, 48 * unit]);
    expect(await dialog.innerText()).toContain('1 area blacked out');
    await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
    // writing six tall pages into a PDF takes minutes when the other cores are busy: a hang guard only
    await dialog.waitFor({ state: 'detached', timeout: 480_000 });

    const { copy } = await pairOf('thread.txt');
    expect([copy.name, copy.contentType]).toEqual(['thread (redacted).pdf', 'application/pdf']);
    const pdf = await PDFDocument.load(await storedBytes(copy.id));
    // six pages of 500 lines, one CSS pixel to the point: nothing was cut
    expect(pdf.getPages().map((pg) => [pg.getWidth(), pg.getHeight()])).toEqual([...Array(6).fill([800, 10_048])]);
    const pixelsOf = (index: number) => {
      const xobjects = pdf.getPage(index).node.Resources()?.lookup(PDFName.of('XObject'), PDFDict);
      const image = pdf.context.lookup(xobjects?.get(xobjects.keys()[0]!) as PDFRef);
      if (!(image instanceof PDFRawStream)) throw new Error('no page image');
      return { width: image.dict.lookup(PDFName.of('Width'), PDFNumber).asNumber(), rgb: inflateSync(image.contents) };
    };
    const inked = (rgb: Buffer, width: number, top: number, bottom: number) => {
      for (let y = top; y < bottom; y++) for (let x = 48; x < 600; x++) if (rgb[(y * width + x) * 3]! < 128) return true;
      return false;
    };
    for (let i = 0; i < 6; i++) {
      const { width, rgb } = pixelsOf(i);
      // every page's last line (line 500 of the page, 48 + 499 × 40 pixels down) is drawn
      expect(inked(rgb, width, 48 + 499 * 40, 48 + 500 * 40), `page ${i + 1}`).toBe(true);
      if (i === 5) {
        // the boxed first line of the last page is black from margin to margin
        const at = (70 * width + 100) * 3;
        expect(Array.from(rgb.subarray(at, at + 3))).toEqual([0, 0, 0]);
      }
    }
    const registered = (
      await query<{ listEvents: { items: { type: string; fileNodeId: string | null; payloadJson: string }[] } }>(
        '{ listEvents(limit: 1000) { items { type fileNodeId payloadJson } } }',
      )
    ).listEvents.items.find((e) => e.type === 'file.uploaded' && e.fileNodeId === copy.id);
    expect((JSON.parse(registered?.payloadJson ?? '{}') as { metadataDisposition?: unknown }).metadataDisposition).toMatchObject({
      method: 'email-body-rebuild-pdf',
      pages: 6,
      redactedPages: 1,
    });
  }, 900_000);

  it('saves an email body and an office document as pictures, and offers no editor for an empty document', async () => {
    const p = await queue();
    const dispositions = async () =>
      (
        await query<{ listEvents: { items: { type: string; fileNodeId: string | null; payloadJson: string }[] } }>(
          '{ listEvents(limit: 1000) { items { type fileNodeId payloadJson } } }',
        )
      ).listEvents.items.filter((e) => e.type === 'file.uploaded');

    for (const [name, button, title, method] of [
      ['note.txt', 'Black out (email)', 'Black out email: note.txt', 'email-body-rebuild-png'],
      ['memo.docx', 'Black out (document)', 'Black out document: memo.docx', 'office-body-rebuild-png'],
    ] as const) {
      await p.getByRole('article', { name }).getByRole('button', { name: button }).click();
      const dialog = p.getByRole('dialog', { name: title });
      const sheet = dialog.locator('.box-editor-page').first();
      await sheet.waitFor();
      const shown = await sheet.boundingBox();
      if (shown === null) throw new Error('page not shown');
      // the first line of text lies 24 to 44 page units from the top of the 800-unit-wide page
      const unit = shown.width / 800 / shown.height;
      await drag(p, sheet, [0.02, 20 * unit], [0.98, 48 * unit]);
      await expectAccessible(p, `the dialog ${title}`);
      await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
      await dialog.waitFor({ state: 'detached' });
      const { copy } = await pairOf(name);
      expect(copy.name).toBe(`${name.slice(0, name.lastIndexOf('.'))} (redacted).png`);
      expect(copy.contentType).toBe('image/png');
      const registered = (await dispositions()).find((e) => e.fileNodeId === copy.id);
      const record = (JSON.parse(registered?.payloadJson ?? '{}') as { metadataDisposition?: { method?: string; redactions?: unknown[] } }).metadataDisposition;
      expect(record?.method).toBe(method);
      expect(record?.redactions).toHaveLength(1);
      const { width, rgba } = decodePng(await storedBytes(copy.id));
      // the boxed first line is black from margin to margin
      expect(Array.from(rgba.subarray((70 * width + 100) * 4, (70 * width + 100) * 4 + 4))).toEqual([0, 0, 0, 255]);
    }

    await p.getByRole('article', { name: 'blank.docx' }).getByRole('button', { name: 'Black out (document)' }).click();
    const blank = p.getByRole('dialog', { name: 'Black out document: blank.docx' });
    await blank.getByRole('alert').filter({ hasText: "This document can't be shown here" }).waitFor();
    expect(await blank.locator('.box-editor').count()).toBe(0);
    expect(await blank.getByRole('button', { name: 'Save blacked-out copy' }).isDisabled()).toBe(true);
    await expectAccessible(p, 'an office document with nothing to show');
    await blank.getByRole('button', { name: 'Cancel' }).click();
    await blank.waitFor({ state: 'detached' });
  });
  it('blacks out every page of a two-page TIFF scan into a PDF whose pixels no longer hold the content', async () => {
    const p = await queue();
    await p.getByRole('article', { name: 'scan.tif' }).getByRole('button', { name: 'Black out (picture)' }).click();
    const dialog = p.getByRole('dialog', { name: 'Black out picture: scan.tif' });
    const sheets = dialog.locator('.box-editor-page');
    await expect.poll(() => sheets.count()).toBe(2);
    // the scan's own page layout is not reported as hidden information
    expect(await dialog.getByText('Tag 0x0100').count()).toBe(0);
    // over the red square of the first page and the blue block of the second
    for (const [i, from, to] of [
      [0, [0.03, 0.06], [0.23, 0.45]],
      [1, [0.72, 0.55], [0.98, 0.95]],
    ] as const) {
      await sheets.nth(i).scrollIntoViewIfNeeded();
      await drag(p, sheets.nth(i), [...from], [...to]);
    }
    expect(await dialog.innerText()).toContain('2 areas blacked out');
    await expectAccessible(p, 'the black-out of a two-page TIFF');
    await dialog.getByRole('button', { name: 'Save blacked-out copy' }).click();
    await dialog.waitFor({ state: 'detached' });

    const { copy } = await pairOf('scan.tif');
    expect(copy.name).toBe('scan (redacted).pdf');
    expect(copy.contentType).toBe('application/pdf');
    const saved = join(results, 'redacted-scan.pdf');
    writeFileSync(saved, await storedBytes(copy.id));
    const pages = renderPages(saved);
    expect(pages.map((pg) => [pg.width, pg.height])).toEqual([
      [200, 100],
      [200, 100],
    ]);
    const px = (pg: { width: number; rgb: Buffer }, x: number, y: number) => Array.from(pg.rgb.subarray((y * pg.width + x) * 3, (y * pg.width + x) * 3 + 3));
    const [first, second] = pages as [(typeof pages)[0], (typeof pages)[0]];
    expect(px(first, 25, 25)).toEqual([0, 0, 0]);
    expect(px(second, 170, 75)).toEqual([0, 0, 0]);
    expect(px(first, 150, 80)).toEqual([255, 255, 255]);
    expect(px(second, 30, 20)).toEqual([255, 255, 255]);
    // nothing of either block survives anywhere on its page
    const coloured = (pg: { rgb: Buffer }) => {
      let n = 0;
      for (let i = 0; i < pg.rgb.length; i += 3) {
        const [r, g, b] = [pg.rgb[i] ?? 0, pg.rgb[i + 1] ?? 0, pg.rgb[i + 2] ?? 0];
        if (Math.max(r, g, b) - Math.min(r, g, b) > 60) n += 1;
      }
      return n;
    };
    expect([coloured(first), coloured(second)]).toEqual([0, 0]);
    expect(sha256(await storedBytes(originals.get('scan.tif')!.id))).toBe(originals.get('scan.tif')!.hash);
  });
});
