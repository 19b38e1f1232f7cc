import { describe, expect, it, vi } from 'vitest';
import { UserFacingError } from '../kit/errors';
import { artifactReference, draftPrefill, makeDraftId, makeIntakeDraft, readIntakeDraftContent, type DraftDependencies } from './intakeDraft';

const PROSE = 'I request copies of all police overtime records for 2024 and the budget memos that explain them.';
const PDF_SYNTAX = '%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\nstream\n\u0000\u0001\u0002 binary \u0003\u0004\nendstream';

function deps(overrides: Partial<DraftDependencies> = {}): DraftDependencies & { extract: ReturnType<typeof vi.fn> } {
  const extract = vi.fn(async () => ({ data: JSON.stringify({ id: 'sug-1', extractionJson: { requesterName: 'Pat', subject: 'Overtime' } }) }));
  return {
    tenantId: async () => 'tenant-a',
    pdfText: async () => ({ text: PROSE, pageCount: 1 }),
    ocr: vi.fn(async () => 'RECOGNISED LETTER TEXT'),
    now: () => 1_700_000_000_000,
    random: () => 0.123456789,
    extract,
    ...overrides,
  } as DraftDependencies & { extract: ReturnType<typeof vi.fn> };
}

const file = (body: string, name: string, type = '') => new File([body], name, { type });
const sentText = (d: { extract: ReturnType<typeof vi.fn> }) => (d.extract.mock.calls[0]?.[0] as { artifactText: string }).artifactText;

describe('the AI intake draft', () => {
  it('sends a PDF\u2019s text layer, never its raw bytes', async () => {
    const d = deps();
    const result = await makeIntakeDraft(file(PDF_SYNTAX, 'letter.PDF '), d);
    expect(sentText(d)).toBe(PROSE);
    expect(result).toMatchObject({ kind: 'draft', draftId: 'sug-1' });
    const args = d.extract.mock.calls[0]?.[0] as { artifactJson: string; kind: string };
    expect(args.kind).toBe('intake-draft');
    expect(JSON.parse(args.artifactJson)).toEqual({
      name: 'letter.PDF ',
      storageKey: 'tenant/tenant-a/intake/draft/1700000000000-4fzzzxjy/letter.PDF ',
      channel: 'email',
    });
  });

  it.each([
    ['an empty text layer', async () => ({ text: '', pageCount: 1 }), 'RECOGNISED LETTER TEXT'],
    ['a broken PDF', async () => Promise.reject(new Error('Invalid PDF structure')), 'RECOGNISED LETTER TEXT'],
    ['an unreadable text layer', async () => ({ text: '\u0001\u0002'.repeat(40), pageCount: 1 }), 'RECOGNISED LETTER TEXT'],
    ['a document of no pages', async () => ({ text: '', pageCount: 0 }), ''],
  ])('reads a scan with text recognition after %s', async (_case, pdfText, expected) => {
    const d = deps({ pdfText });
    await makeIntakeDraft(file(PDF_SYNTAX, 'scan.pdf'), d);
    expect(sentText(d)).toBe(expected);
    expect(d.ocr).toHaveBeenCalledTimes(expected === '' ? 0 : 1);
  });

  it('ignores a failed recognition and still never sends PDF syntax', async () => {
    const d = deps({ pdfText: async () => ({ text: '', pageCount: 1 }), ocr: async () => Promise.reject(new Error('OCR upload failed: HTTP 403')) });
    await makeIntakeDraft(file(PDF_SYNTAX, 'scan.pdf', 'application/pdf'), d);
    expect(sentText(d)).toBe('');
  });

  it('sends an e-mail as its text, and refuses files over 8 MiB as written', async () => {
    const ocr = vi.fn(async () => 'x');
    const d = deps({ ocr });
    await makeIntakeDraft(file('From: a@b.org\n\nhello', 'mail.eml'), d);
    expect(sentText(d)).toBe('From: a@b.org\n\nhello');
    expect(ocr).not.toHaveBeenCalled();

    const big = new File([new Uint8Array(9 * 1024 * 1024)], 'big.pdf', { type: 'application/pdf' });
    const refusal = makeIntakeDraft(big, deps());
    await expect(refusal).rejects.toBeInstanceOf(UserFacingError);
    await expect(refusal).rejects.toThrow('File too large for AI intake (9 MB). Use manual intake.');
    await expect(makeIntakeDraft(file('x', 'a.eml'), deps({ tenantId: async () => undefined }))).rejects.toThrow('no tenant on session');
  });

  it.each([
    ['skipped', { skipped: true, reason: 'off' }],
    ['no id', { extractionJson: {} }],
  ])('falls back when the service answers %s', async (_case, answer) => {
    const result = await makeIntakeDraft(file('body text', 'a.eml'), deps({ extract: vi.fn(async () => ({ data: JSON.stringify(answer) })) }));
    expect(result).toEqual({ kind: 'skipped', text: 'body text' });
  });

  it('raises the service error, or its fallback text', async () => {
    await expect(makeIntakeDraft(file('x', 'a.eml'), deps({ extract: vi.fn(async () => ({ errors: [{ message: '' }] })) }))).rejects.toThrow(
      'extraction failed',
    );
  });
});

describe('the draft content and its reference', () => {
  it('reads only what it may use', () => {
    expect(
      readIntakeDraftContent({
        v: 7,
        requesterName: 'Pat',
        requesterEmail: '',
        subject: 42,
        recordsSought: 'Minutes',
        departmentHints: ['Police', '', 3, 'Finance'],
        mediumCue: 'fax',
        feeCue: 'waive fees',
      }),
    ).toEqual({
      v: 1,
      requesterName: 'Pat',
      requesterEmail: null,
      requesterPhone: null,
      subject: null,
      recordsSought: 'Minutes',
      dateReceived: null,
      departmentHints: ['Police', 'Finance'],
      mediumCue: null,
      feeCue: 'waive fees',
    });
    for (const notObject of ['{"requesterName":"Pat"}', null, [1], 3]) expect(readIntakeDraftContent(notObject).requesterName).toBeNull();
    expect(readIntakeDraftContent({ mediumCue: 'pickup' }).mediumCue).toBe('pickup');
  });

  it('prefills name, e-mail and subject plus records sought', () => {
    const content = readIntakeDraftContent({ requesterEmail: 'p@x.org', subject: 'Minutes', recordsSought: 'All of May' });
    expect(draftPrefill(content)).toEqual({ requesterEmail: 'p@x.org', sourceText: 'Minutes\n\nAll of May' });
    expect(draftPrefill(readIntakeDraftContent({}))).toEqual({});
  });

  it('turns slashes into underscores and keeps 200 characters of the name', () => {
    const ref = artifactReference('a/b\\c.eml', 't1', 'd1');
    expect(ref).toEqual({ name: 'a_b_c.eml', storageKey: 'tenant/t1/intake/draft/d1/a_b_c.eml', channel: 'email' });
    expect(artifactReference('n'.repeat(250), 't1', 'd1').name).toHaveLength(200);
    expect(makeDraftId(5, 0.5)).toBe('5-i');
  });
});
