// Intake file reading against the started stand-in: a scanned letter read by its text
// recognition, an e-mail drafted by its intake extractor and confirmed into a request,
// and the fallback when the agency has AI drafting off.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { PutTransport } from '../../data/presignedUpload';
import { readIntakeFile, readingPrefill } from '../../intake/fileReading';
import { draftPrefill, makeIntakeDraft, type DraftDependencies } from '../../intake/intakeDraft';
import { ocrIntakeFile } from '../../intake/ocrExchange';
import { extractPdfText, readPdfTextLayer, type PdfJsLoader } from '../../intake/pdfText';
import { PDFTOPPM, scannedLetter, textPdf } from '../support/intakePdf';
import { bin, clientAs, configure, dataDir, firstMessage, mintToken } from './harness';
import { saturdayRequest } from './seed';

const nodePdfJs: PdfJsLoader = () => import('pdfjs-dist/legacy/build/pdf.mjs');
const fetchPut: PutTransport = async (req) => {
  const res = await fetch(req.url, { method: 'PUT', body: req.body as BodyInit, headers: req.headers });
  await res.arrayBuffer();
  return { status: res.status };
};

// eslint-disable-next-line @typescript-eslint/no-explicit-any
let clerk: any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let otherClerk: any;
let work = '';

function setAiKinds(tenant: string, flags: string[]): void {
  execFileSync(bin, ['tenant', 'ai', '--data', dataDir, '--tenant', tenant, ...flags], { encoding: 'utf8' });
}

const draftDeps = (client: typeof clerk): Partial<DraftDependencies> => ({
  tenantId: async () => (client === clerk ? 'tenant-a' : 'tenant-b'),
  pdfText: (file) => readPdfTextLayer(file, nodePdfJs),
  ocr: (file) => ocrIntakeFile(file, { transport: fetchPut }),
  extract: (args) => client.mutations.extractIntakeDraft(args),
});

async function newReference(client: typeof clerk): Promise<string> {
  const n = (await client.mutations.allocateDisplayId({ year: '2025' })).data as number;
  return `REQ-2025-${String(100 + n).padStart(4, '0')}`;
}

const requestFields = (displayId: string, name: string, email: string | undefined, sourceText: string) =>
  saturdayRequest(displayId, { requesterName: name, ...(email ? { requesterEmail: email } : {}), sourceText });

beforeAll(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  work = mkdtempSync(join(tmpdir(), 'ledgrove-intake-'));
  configure(mintToken('tenant-a', 'clara', ['--groups', 'intake-clerk']));
  clerk = clientAs();
  otherClerk = clientAs(mintToken('tenant-b', 'oscar', ['--groups', 'intake-clerk']));
  setAiKinds('tenant-a', ['--enable', 'intake-draft']);
});

afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('a scanned letter', () => {
  it.skipIf(!existsSync(PDFTOPPM))('has no text layer, so the service recognises it and its text reaches the form', async () => {
    const scan = scannedLetter(work, ['Dear Records Access Officer,', 'I request the police overtime records', 'for the year 2024.', 'Sincerely, Dana Smith']);
    const file = new File([scan as Uint8Array<ArrayBuffer>], 'scan.pdf', { type: 'application/pdf' });
    expect(await extractPdfText(file, nodePdfJs)).toBe('');

    const values = await readIntakeFile(file, 'America/New_York', {
      pdfText: (f) => readPdfTextLayer(f, nodePdfJs),
      ocr: (f) => ocrIntakeFile(f, { transport: fetchPut }),
    });
    const text = readingPrefill(values).sourceText ?? '';
    expect(text).toMatch(/police overtime records/i);
    expect(text).toMatch(/Dana Smith/);
  });

  it('spends its token once and keeps the 8 MiB ceiling', async () => {
    const pdf = textPdf([['one page']]);
    const issued = await clerk.mutations.getIntakeOcrUploadUrl({ op: 'sign', size: pdf.length });
    const { url, token, contentType } = JSON.parse(issued.data);
    expect(contentType).toBe('application/pdf');
    expect((await fetchPut({ url, body: pdf as Uint8Array<ArrayBuffer>, headers: { 'Content-Type': 'text/html' } })).status).toBe(403);
    expect((await fetchPut({ url, body: pdf as Uint8Array<ArrayBuffer>, headers: { 'Content-Type': contentType } })).status).toBe(200);
    expect((await fetchPut({ url, body: pdf as Uint8Array<ArrayBuffer>, headers: { 'Content-Type': contentType } })).status).toBe(409);

    // another agency's clerk holding the token learns nothing and does not use it up
    expect(firstMessage(await otherClerk.mutations.ocrIntakeArtifact({ op: 'ocr', token }))).toMatch(/not valid/);
    const first = await clerk.mutations.ocrIntakeArtifact({ op: 'ocr', token });
    expect(first.errors).toBeUndefined();
    expect(JSON.parse(first.data).text).toMatch(/one page/i);
    expect(firstMessage(await clerk.mutations.ocrIntakeArtifact({ op: 'ocr', token }))).toMatch(/not valid/);

    const tooBig = await clerk.mutations.getIntakeOcrUploadUrl({ op: 'sign', size: 8 * 1024 * 1024 + 1 });
    expect(firstMessage(tooBig)).toMatch(/8 MiB/);
  });
});

describe('an e-mail', () => {
  const eml = [
    'From: =?UTF-8?Q?Jos=C3=A9_=C3=81lvarez?= <jose@example.org>',
    'Subject: FOIL request: snow plow routes',
    'Date: Mon, 3 Mar 2025 09:15:00 -0500',
    '',
    'Please send the 2024 snow plow route maps by email. Call (518) 555-0134 with questions.',
    '',
  ].join('\r\n');
  const emlFile = () => new File([eml], 'request.eml', { type: 'message/rfc822' });

  it('fills requester and subject by plain reading', async () => {
    const prefill = readingPrefill(await readIntakeFile(emlFile(), 'America/New_York'));
    expect(prefill).toMatchObject({
      requesterName: 'José Álvarez',
      requesterEmail: 'jose@example.org',
      receivedDate: '2025-03-03',
      receivedTime: '09:15',
    });
    expect(prefill.sourceText?.startsWith('FOIL request: snow plow routes\n\nPlease send')).toBe(true);
  });

  it('is drafted by the service, fills the form, and is confirmed into a request', async () => {
    const result = await makeIntakeDraft(emlFile(), { ...(await import('../../intake/intakeDraft')).defaultDraftDependencies, ...draftDeps(clerk) });
    if (result.kind !== 'draft') throw new Error(`no draft: ${JSON.stringify(result)}`);
    expect(result.content).toMatchObject({
      requesterName: 'José Álvarez',
      requesterEmail: 'jose@example.org',
      requesterPhone: '(518) 555-0134',
      subject: 'FOIL request: snow plow routes',
      dateReceived: '2025-03-03',
      mediumCue: 'electronic',
    });
    const prefill = draftPrefill(result.content);
    expect(prefill.requesterName).toBe('José Álvarez');
    expect(prefill.sourceText?.startsWith('FOIL request: snow plow routes\n\n')).toBe(true);

    const draft = (await clerk.models.Suggestion.get({ id: result.draftId })).data;
    expect(draft).toMatchObject({ kind: 'intake-draft', state: 'open' });
    expect(JSON.parse(draft.provenanceJson)).toMatchObject({ modelId: 'ledgrove-local-extractor', promptVersion: 'rules-1' });

    const created = await clerk.mutations.confirmIntakeDraft({
      draftId: result.draftId,
      modifiedBeforeConfirm: false,
      ...requestFields(await newReference(clerk), prefill.requesterName ?? '', prefill.requesterEmail, prefill.sourceText ?? ''),
    });
    expect(created.errors).toBeUndefined();
    expect((await clerk.models.Suggestion.get({ id: result.draftId })).data).toMatchObject({ state: 'accepted', requestId: created.data.id });
    const again = await clerk.mutations.dismissIntakeDraft({ draftId: result.draftId });
    expect(firstMessage(again)).toMatch(/ConditionalCheckFailed/);
  });

  it('is skipped while the agency has AI drafting off, and the form still saves', async () => {
    const result = await makeIntakeDraft(emlFile(), {
      ...(await import('../../intake/intakeDraft')).defaultDraftDependencies,
      ...draftDeps(otherClerk),
    });
    expect(result.kind).toBe('skipped');
    const fallbackText = result.text.slice(0, 4000);
    const saved = await otherClerk.mutations.submitRequest(requestFields(await newReference(otherClerk), 'José Álvarez', undefined, fallbackText));
    expect(saved.errors).toBeUndefined();
    expect(saved.data.sourceText).toBe(fallbackText.trim());
  });
});
