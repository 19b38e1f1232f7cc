import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { buildLitigationPacket, litigationPacketFileName, packetSentenceCase, wrapPdfText, type LitigationPacketInput } from './litigationPacket';

const fonts = {
  regular: readFileSync(join(import.meta.dirname, 'fonts/DejaVuSans.ttf')),
  bold: readFileSync(join(import.meta.dirname, 'fonts/DejaVuSans-Bold.ttf')),
};
const dir = mkdtempSync(join(tmpdir(), 'packet-'));

const EMPTY: LitigationPacketInput = {
  letterhead: {},
  request: {},
  workOrders: [],
  files: [],
  appeals: [],
  letters: [],
  releases: [],
  events: [],
  members: new Map(),
};

async function packetText(input: LitigationPacketInput): Promise<{ text: string; pages: number }> {
  const bytes = await buildLitigationPacket(input, { fonts, creationDate: new Date('2026-03-02T15:00:00Z') });
  const file = join(dir, `p-${Math.random().toString(36).slice(2)}.pdf`);
  writeFileSync(file, bytes);
  const pages = (await PDFDocument.load(bytes)).getPageCount();
  return { text: execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' }), pages };
}

describe('buildLitigationPacket', () => {
  it('gives an empty request every heading with its empty-section sentence', async () => {
    const { text: raw } = await packetText(EMPTY);
    const text = raw.replace(/\s+/g, ' ');
    const order = [
      'Article 78 Litigation Packet',
      'Request — · generated —',
      '1. The request',
      'Request ID: —',
      '2. Statutory deadlines',
      'Initial response due (§89(3)): —',
      '3. Department responses',
      'No departments were routed on this request.',
      '4. File dispositions',
      'No files are on this request.',
      '5. Appeals and determinations (§89(4)(a))',
      'No appeals were filed on this request.',
      '6. Correspondence',
      'No correspondence was sent on this request.',
      '7. Releases delivered',
      'No release package was delivered on this request.',
      '8. Audit trail',
      'No events are recorded for this request.',
      "Assembled by Ledgrove from this tenant's record on —. 0 audit events reproduced verbatim.",
    ];
    let from = 0;
    for (const piece of order) {
      const at = text.indexOf(piece, from);
      expect(at, piece).toBeGreaterThanOrEqual(from);
      from = at + piece.length;
    }
  });

  it('prints names, quotes, tabs and other scripts as typed', async () => {
    const { text } = await packetText({
      ...EMPTY,
      letterhead: { agencyName: 'Ville de Montréal — Greffe', address: '275, rue Notre-Dame Est\r\nMontréal' },
      request: {
        displayId: 'REQ-2026-0042',
        status: 'in_progress',
        requesterName: 'Zoë Ñúñez-Łukasiewicz',
        channel: 'webPortal',
        sourceText: 'Police\tlogs for “March” — the officer’s notes\nΑθήνα · Москва',
      },
      letters: [{ subject: 'Re: “your request”', kind: 'acknowledgment', channel: 'email', body: 'Dear Zoë,\n\n\tWe received it.' }],
      events: [
        { occurredAt: '2026-03-02 10:05', type: 'request.status-moved', actor: 'user:u1' },
        { occurredAt: '2026-03-01 09:00', type: 'clarifiedResubmission', actor: 'system' },
      ],
      members: new Map([['u1', { displayName: 'Dana Şahin', email: 'dana@example.gov' }]]),
      generatedAt: '2026-03-02 10:30',
    });
    for (const shown of [
      'Ville de Montréal — Greffe',
      'Montréal',
      'Requester: Zoë Ñúñez-Łukasiewicz',
      'Status: In progress',
      'Channel: Web portal',
      'Police logs for “March” — the officer’s notes',
      'Αθήνα',
      'Москва',
      '1. Re: “your request”',
      'Sent: — · Acknowledgment · Email',
      'We received it.',
      '2026-03-01 09:00 — Clarified resubmission — System (system)',
      '2026-03-02 10:05 — Request status moved — Dana Şahin · dana@example.gov (user:u1)',
      '2 audit events reproduced verbatim.',
    ]) {
      expect(text.replace(/\s+/g, ' ')).toContain(shown);
    }
    expect(text).not.toContain('\t');
  });

  it('marks a letter that was saved but never delivered, and prints a withholding in its own words', async () => {
    const { text: raw } = await packetText({
      ...EMPTY,
      files: [
        { name: 'chart.pdf', state: 'withheld', exemptions: [], otherReason: ' HIPAA — protected health information ' },
        { name: 'log.pdf', state: 'withheld', exemptions: ['POL §87(2)(b)'] },
      ],
      letters: [
        { subject: 'Acknowledgment', kind: 'acknowledgment', channel: 'email', sentAt: '2026-03-02 10:00', deliveryState: 'sent' },
        { subject: 'Denial', kind: 'denial', channel: 'email', sentAt: '2026-03-03 10:00', deliveryState: 'failed', deliveryDetail: 'mail not configured' },
        // never delivered, so never sent: printed with the time it was saved
        { subject: 'Extension', kind: 'extension', channel: 'email', savedAt: '2026-03-04 10:00', deliveryState: 'sending' },
        { subject: 'Older letter', kind: 'grant', channel: 'email', sentAt: '2026-03-01 10:00' },
      ],
    });
    const text = raw.replace(/\s+/g, ' ');
    for (const shown of [
      '• chart.pdf — Withheld — reason: HIPAA — protected health information',
      '• log.pdf — Withheld — exemptions: POL §87(2)(b)',
      '1. Acknowledgment Sent: 2026-03-02 10:00',
      '2. Denial (not delivered) Saved: 2026-03-03 10:00 · Denial · Email Delivery: Not delivered — mail not configured',
      '3. Extension (not delivered) Saved: 2026-03-04 10:00 · Extension · Email Delivery: Not delivered',
      '4. Older letter Sent: 2026-03-01 10:00',
    ]) {
      expect(text).toContain(shown);
    }
    expect(text).not.toContain('Acknowledgment (not delivered)');
  });

  it('moves a field and its value to the next page when it would cross the margin', async () => {
    // enough events to fill the first page and go on
    const events = Array.from({ length: 80 }, (_, i) => ({
      occurredAt: `2026-03-02 10:${String(i % 60).padStart(2, '0')}`,
      type: 'file.viewed',
      actor: 'system',
    }));
    const { pages } = await packetText({ ...EMPTY, events });
    expect(pages).toBeGreaterThan(1);
    const bytes = await buildLitigationPacket(
      { ...EMPTY, workOrders: Array.from({ length: 60 }, (_, i) => ({ deptName: `Dept ${i}`, status: 'routed', internalDue: '2026-04-01' })) },
      { fonts },
    );
    const file = join(dir, 'fields.pdf');
    writeFileSync(file, bytes);
    // on no page does an "Internal due" label stand apart from its date
    const text = execFileSync('pdftotext', ['-raw', file, '-'], { encoding: 'utf8' });
    expect(text.match(/Internal due: 2026-04-01/g)).toHaveLength(60);
  });

  it('sets the document dates when asked to', async () => {
    const when = new Date('2026-03-02T15:00:00Z');
    const pdf = await PDFDocument.load(await buildLitigationPacket(EMPTY, { fonts, creationDate: when }), { updateMetadata: false });
    expect(pdf.getCreationDate()?.toISOString()).toBe(when.toISOString());
    expect(pdf.getModificationDate()?.toISOString()).toBe(when.toISOString());
  });
});

describe('packet texts', () => {
  it.each([
    ['REQ-2026-0042', 'article-78-packet-req-2026-0042.pdf'],
    ['--!!--', 'article-78-packet-request.pdf'],
    ['', 'article-78-packet-request.pdf'],
    ['  Req 7 / Ä ', 'article-78-packet-req-7.pdf'],
    ['x'.repeat(70), `article-78-packet-${'x'.repeat(60)}.pdf`],
  ])('names the file for %j', (id, name) => {
    expect(litigationPacketFileName(id)).toBe(name);
  });

  it.each([
    ['in_progress', 'In progress'],
    ['request.status-moved', 'Request status moved'],
    ['clarifiedResubmission', 'Clarified resubmission'],
    ['partial-grant', 'Partial grant'],
    ['EMAIL', 'Email'],
    ['—', '—'],
    ['._-', '._-'],
  ])('sentence-cases %j', (text, shown) => {
    expect(packetSentenceCase(text)).toBe(shown);
  });

  // each character 1 unit wide at size 1
  const mono = { widthOfTextAtSize: (t: string, size: number) => Array.from(t).length * size };
  it.each([
    ['one two three four', 9, ['one two', 'three', 'four']],
    ['abcdefghijkl', 5, ['abcde', 'fghij', 'kl']],
    ['ab abcdefghijkl cd', 5, ['ab', 'abcde', 'fghij', 'kl cd']],
    ['', 5, ['']],
    ['  spaced   out  ', 20, ['spaced out']],
  ])('wraps %j to %d', (text, width, lines) => {
    expect(wrapPdfText(text, mono, 1, width)).toEqual(lines);
  });
});
