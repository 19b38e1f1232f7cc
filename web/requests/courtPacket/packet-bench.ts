// Seconds and size of a large court packet: 2,000 audit events, 60 letters with long
// bodies and a request text holding a 20,000-character unbroken run (a pasted link).
// Run: npm --prefix web run bench:packet
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { PDFDocument } from 'pdf-lib';
import { buildLitigationPacket, type LitigationPacketInput } from './litigationPacket';

const fonts = {
  regular: readFileSync(join(import.meta.dirname, 'fonts/DejaVuSans.ttf')),
  bold: readFileSync(join(import.meta.dirname, 'fonts/DejaVuSans-Bold.ttf')),
};
const paragraph = 'The records officer searched the clerk’s files, the police log and the archive — “every box” — and found the pages listed. ';

const input: LitigationPacketInput = {
  letterhead: { agencyName: 'Village of Demo', address: '1 Main Street\nDemo, NY 12000' },
  request: {
    displayId: 'REQ-2026-0042',
    status: 'routed',
    requesterName: 'Zoë Ñúñez',
    sourceText: `See https://example.org/${'a'.repeat(20_000)}\n${paragraph.repeat(40)}`,
  },
  workOrders: Array.from({ length: 12 }, (_, i) => ({
    deptName: `Department ${i}`,
    status: 'returned',
    internalDue: '2026-03-10',
    recordsProvidedAttestation: paragraph.repeat(3),
  })),
  files: Array.from({ length: 300 }, (_, i) => ({ name: `record-${i}.pdf`, state: 'redacted', exemptions: ['§87(2)(b)'] })),
  appeals: [],
  letters: Array.from({ length: 60 }, (_, i) => ({
    sentAt: '2026-03-05 09:30',
    kind: 'extension',
    channel: 'email',
    subject: `Letter ${i}`,
    body: `${paragraph.repeat(20)}\n\nSincerely,\nThe Clerk`,
  })),
  releases: [],
  events: Array.from({ length: 2_000 }, (_, i) => ({ occurredAt: `2026-03-05 ${String(i % 24).padStart(2, '0')}:00`, type: 'file.viewed', actor: 'system' })),
  members: new Map(),
  generatedAt: '2026-04-01 12:00',
};

await buildLitigationPacket(input, { fonts }); // warm-up
const start = performance.now();
const bytes = await buildLitigationPacket(input, { fonts });
const seconds = (performance.now() - start) / 1000;
const pages = (await PDFDocument.load(bytes)).getPageCount();
console.log(`court packet: ${pages} pages, ${(bytes.length / 1024).toFixed(0)} KiB, ${seconds.toFixed(2)} s (${(pages / seconds).toFixed(1)} pages/s)`);
