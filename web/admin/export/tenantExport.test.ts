import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import type { Event, Request } from '../../data/models.generated';
import { toCsvFile } from '../csv';
import { storedZipParts, writeStoredZip } from './storedZip';
import { auditColumns, exportGuide, exportNotice, tenantExportCollector, type ExportContext, type ExportFile, type TenantExportPackage } from './tenantExport';

const request = (over: Partial<Request> & { id: string }): Request => ({ ...over });
const REQUESTS: Request[] = [
  request({
    id: 'r1',
    displayId: 'REQ-2025-0101',
    status: 'routed',
    channel: 'walk_in',
    requesterName: '=HYPERLINK("x")',
    arrivalAt: '2025-03-03T03:30:00.000Z',
    appealed: true,
  }),
  request({ id: 'r2', displayId: 'REQ-2025-0102', requesterName: 'Smith, Pat', arrivalAt: '2025-03-05T15:00:00.000Z', legalHold: true }),
];
const FILES: ExportFile[] = [
  { id: 'f1', requestId: 'r2', name: 'b.pdf', size: 2048, state: 'cleared', exemptions: ['87(2)(b)', null, ''], legalHold: false },
  { id: 'f2', requestId: 'gone', name: 'orphan.txt' },
  { id: 'f3', requestId: 'r1', name: 'a.pdf', contentHash: 'abc' },
  { id: 'f4', requestId: 'r2', name: 'a.pdf' },
];
const EVENTS: Event[] = [
  { id: 'e2', type: 'letter.sent', occurredAt: '2025-03-06T10:00:00.000Z', actor: 'user:u1', payloadJson: { letterId: 'l1' } as unknown as string },
  { id: 'e1', type: 'request.created', occurredAt: '2025-03-03T03:31:00.000Z', actor: 'system', requestId: 'r1', payloadJson: '{"a":1}' },
];
const CONTEXT: ExportContext = {
  deptNames: new Map([
    ['d-police', 'Police'],
    ['d-clerk', 'Clerk'],
  ]),
  timeZone: 'America/New_York',
  members: new Map([['u1', { displayName: 'Ana Ruiz', email: 'ana@town.example' }]]),
};

/** The fixture taken a row a page, the models' pages interleaved (files before their requests). */
function exported(): TenantExportPackage {
  const sheets = tenantExportCollector(CONTEXT);
  for (const f of FILES) sheets.files([f]);
  sheets.workOrders([
    { requestId: 'r1', deptId: 'd-police' },
    { requestId: 'r1', deptId: 'd-clerk' },
  ]);
  for (const r of REQUESTS) sheets.requests([r]);
  sheets.events([EVENTS[0]!]);
  sheets.workOrders([
    { requestId: 'r1', deptId: 'd-police' },
    { requestId: 'r1', deptId: 'd-gone' },
  ]);
  sheets.events([EVENTS[1]!]);
  return sheets.finish('2025-03-07', 'Village of Demo');
}

const textOf = (entry: { chunks: Iterable<string> } | undefined) => [...(entry?.chunks ?? [])].join('');
// every sheet begins with the byte-order mark, so a spreadsheet reads it as UTF-8
const sheetLines = (pkg: TenantExportPackage) =>
  pkg.entries.slice(1).map((e) => {
    const text = textOf(e);
    expect(text.charAt(0)).toBe('\uFEFF');
    return text.slice(1).split('\r\n');
  });
const cells = (line: string | undefined) => (line ?? '').split(',');

describe('the export sheets', () => {
  it('orders requests newest first, files by reference, events oldest first, whatever order the pages came in', () => {
    const [records, files, audit] = sheetLines(exported());
    expect(records?.slice(1).map((l) => cells(l)[0])).toEqual(['REQ-2025-0102', 'REQ-2025-0101']);
    // 03:30 UTC is the evening before in New York; departments once each, in the order routed
    expect(records?.[2]).toContain(',2025-03-02,2025-03-03T03:30:00.000Z,');
    expect(records?.[2]?.endsWith(',Police; Clerk; d-gone')).toBe(true);
    expect(files?.slice(1).map((l) => cells(l).slice(0, 2))).toEqual([
      ['REQ-2025-0101', 'a.pdf'],
      ['REQ-2025-0102', 'b.pdf'],
      ['REQ-2025-0102', 'a.pdf'],
      ['gone', 'orphan.txt'],
    ]);
    expect(audit?.slice(1).map((l) => cells(l)[1])).toEqual(['request.created', 'letter.sent']);
  });

  it('writes every sheet with its columns, labels and the formula guard', () => {
    const pkg = exported();
    expect(pkg.entries.map((e) => e.name)).toEqual([
      'README.txt',
      'ledgrove-tenant-export-2025-03-07-records.csv',
      'ledgrove-tenant-export-2025-03-07-files.csv',
      'ledgrove-tenant-export-2025-03-07-audit.csv',
    ]);
    expect(pkg.counts).toEqual({ requests: 2, files: 4, events: 2 });
    expect(textOf(pkg.entries[0])).toBe(exportGuide('Village of Demo', '2025-03-07', pkg.counts));
    const [records, files, audit] = sheetLines(pkg);
    expect(records?.[0]).toBe(
      'Request,Status,Requester,Requester email,Requester type,Channel,Arrived (tenant-local date),Arrived (UTC instant),Deemed receipt,' +
        'Initial response due,Substantive response due,Appeal window ends,Appealed,Closed at (UTC instant),Legal hold,Departments',
    );
    expect(records?.[1]).toBe('REQ-2025-0102,,"Smith, Pat",,,,2025-03-05,2025-03-05T15:00:00.000Z,,,,,no,,yes,');
    expect(records?.[2]).toBe(
      `REQ-2025-0101,Sent to departments,"'=HYPERLINK(""x"")",,,Walk-in,2025-03-02,2025-03-03T03:30:00.000Z,,,,,yes,,no,Police; Clerk; d-gone`,
    );
    expect(files?.[0]).toBe('Request,File,Content type,Size (bytes),Disposition,Exemptions,Content hash,Channel,Uploaded by,Legal hold,Bytes purged at');
    expect(files?.[2]).toBe('REQ-2025-0102,b.pdf,,2048,Cleared,87(2)(b),,,,no,');
    expect(audit?.[0]).toBe('Occurred at (UTC instant),Type,Actor,Actor (name),Request id,Work order id,File node id,Appeal id,Payload');
    // a payload stored as text is written as it is, one stored as a record as JSON
    expect(audit?.[1]).toBe('2025-03-03T03:31:00.000Z,request.created,system,System,r1,,,,"{""a"":1}"');
    expect(audit?.[2]).toBe('2025-03-06T10:00:00.000Z,letter.sent,user:u1,Ana Ruiz · ana@town.example,,,,,"{""letterId"":""l1""}"');
  });

  it('writes a sheet of many pieces as the whole-sheet writer would, and the package as the same ZIP bytes', async () => {
    // more lines than one piece holds, times that tie keep the order they were read in
    const many: Event[] = Array.from({ length: 2_345 }, (_, i) => ({
      id: `e${i}`,
      type: i % 3 === 0 ? 'file.uploaded' : 'request.created',
      occurredAt: `2025-01-01T00:00:${String(59 - (i % 60)).padStart(2, '0')}.000Z`,
      actor: 'user:u1',
      payloadJson: JSON.stringify({ n: i, note: 'Zoë, “quoted”' }),
    }));
    const take = () => {
      const sheets = tenantExportCollector(CONTEXT);
      for (let i = 0; i < many.length; i += 1000) sheets.events(many.slice(i, i + 1000));
      return sheets.finish('2025-01-02', 'X');
    };
    const whole = take().entries.map((e) => ({ name: e.name, text: textOf(e) }));
    const sorted = [...many].sort((a, b) => (a.occurredAt < b.occurredAt ? -1 : a.occurredAt > b.occurredAt ? 1 : 0));
    expect(whole[3]?.text).toBe(toCsvFile(auditColumns(CONTEXT.members), sorted));

    const joined = new Uint8Array(await new Blob(storedZipParts(take().entries)).arrayBuffer());
    expect(Buffer.from(joined).equals(writeStoredZip(whole))).toBe(true);
    expect(new TextDecoder('utf-8', { ignoreBOM: true }).decode(unzipSync(joined)['ledgrove-tenant-export-2025-01-02-audit.csv'])).toBe(whole[3]?.text);
  });

  it('fails on an arrival that states no offset', () => {
    expect(() => tenantExportCollector(CONTEXT).requests([request({ id: 'r', arrivalAt: '2025-03-03T09:00:00' })])).toThrow(/offset/);
  });

  it('gives a header line alone for an empty sheet', () => {
    const pkg = tenantExportCollector(CONTEXT).finish('2025-01-02', 'X');
    expect(pkg.entries.slice(1).every((e) => !textOf(e).includes('\r\n'))).toBe(true);
  });
});

describe('the guide and the notice', () => {
  it('says what the package holds, in 17 lines without a final line end', () => {
    const guide = exportGuide('Village of Demo', '2025-03-07', { requests: 2, files: 1, events: 40 });
    const text = guide.split('\n');
    expect(text).toHaveLength(17);
    expect(guide.endsWith('\n')).toBe(false);
    expect(text.slice(0, 8)).toEqual([
      'Ledgrove full-tenant export',
      'Tenant: Village of Demo',
      'Generated (tenant-local date): 2025-03-07',
      '',
      'Contents:',
      '  records.csv — 2 requests: the full request log.',
      '  files.csv   — 1 file: the document manifest',
      '                (metadata, disposition, content hash, custody/purge state).',
    ]);
    expect(text[12]).toBe('  audit.csv   — 40 events: the tenant audit trail.');
    expect(text[16]).toBe('aimed at the request log and audit trail themselves.');
    expect(textOf(tenantExportCollector(CONTEXT).finish('d', '').entries[0])).toContain('\nTenant: tenant\n');
  });

  it('speaks of one manifest entry in the singular', () => {
    expect(exportNotice(2, 1, 3)).toBe('Exported 2 requests, 1 file manifest entry, and 3 audit events.');
    expect(exportNotice(0, 0, 0)).toBe('Exported 0 requests, 0 file manifest entries, and 0 audit events.');
  });
});

describe('the stored ZIP', () => {
  const entries = [
    { name: 'README.txt', text: 'abc' },
    { name: 'sheet.csv', text: 'Name\r\nJosé — “quoted”' },
  ];
  const zip = writeStoredZip(entries);
  const view = new DataView(zip.buffer);

  it('is read back by a standard reader, README first, byte for byte', () => {
    const read = unzipSync(zip);
    expect(Object.keys(read)).toEqual(['README.txt', 'sheet.csv']);
    for (const e of entries) expect(new TextDecoder().decode(read[e.name])).toBe(e.text);
  });

  it('stores each entry with its CRC, equal sizes and no date', () => {
    expect(view.getUint32(0, true)).toBe(0x04034b50);
    expect(view.getUint16(4, true)).toBe(20);
    expect(view.getUint16(8, true)).toBe(0); // stored
    expect(view.getUint32(10, true)).toBe(0); // time and date
    expect(view.getUint32(14, true)).toBe(0x352441c2); // CRC-32 of abc
    expect(view.getUint32(18, true)).toBe(3);
    expect(view.getUint32(22, true)).toBe(3);
    const end = zip.length - 22;
    expect(view.getUint32(end, true)).toBe(0x06054b50);
    expect(view.getUint16(end + 8, true)).toBe(2);
    expect(view.getUint16(end + 10, true)).toBe(2);
    const directoryAt = view.getUint32(end + 16, true);
    expect(directoryAt + view.getUint32(end + 12, true)).toBe(end);
    expect(view.getUint32(directoryAt, true)).toBe(0x02014b50);
    expect(view.getUint32(directoryAt + 42, true)).toBe(0); // the first local header
    // a second run of the same texts is the same bytes
    expect(writeStoredZip(entries)).toEqual(zip);
  });
});
