import { unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import type { Event, Request } from '../../data/models.generated';
import { writeStoredZip } from './storedZip';
import { buildTenantExport, exportGuide, exportNotice, exportRows, type ExportFile } from './tenantExport';

const request = (over: Partial<Request> & { id: string }): Request => ({ ...over });
const REQUESTS: Request[] = [
  request({ id: 'r1', displayId: 'REQ-2025-0101', status: 'routed', channel: 'walk_in', requesterName: '=HYPERLINK("x")', arrivalAt: '2025-03-03T03:30:00.000Z', appealed: true }),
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

const rowsOf = () =>
  exportRows({
    requests: REQUESTS,
    workOrders: [
      { requestId: 'r1', deptId: 'd-police' },
      { requestId: 'r1', deptId: 'd-clerk' },
      { requestId: 'r1', deptId: 'd-police' },
      { requestId: 'r1', deptId: 'd-gone' },
    ],
    files: FILES,
    events: EVENTS,
    deptNames: new Map([
      ['d-police', 'Police'],
      ['d-clerk', 'Clerk'],
    ]),
    timeZone: 'America/New_York',
  });

const lines = (csv: string) => csv.split('\r\n');

describe('the export sheets', () => {
  it('orders requests newest first, files by reference, events oldest first', () => {
    const rows = rowsOf();
    expect(rows.requests.map((r) => r.id)).toEqual(['r2', 'r1']);
    // 03:30 UTC is the evening before in New York
    expect(rows.requests[1]).toMatchObject({ arrivedLocalDate: '2025-03-02', departments: ['Police', 'Clerk', 'd-gone'] });
    expect(rows.files.map((f) => [f.requestRef, f.id])).toEqual([
      ['REQ-2025-0101', 'f3'],
      ['REQ-2025-0102', 'f1'],
      ['REQ-2025-0102', 'f4'],
      ['gone', 'f2'],
    ]);
    expect(rows.events.map((e) => e.id)).toEqual(['e1', 'e2']);
  });

  it('writes every sheet with its columns, labels and the formula guard', () => {
    const members = new Map([['u1', { displayName: 'Ana Ruiz', email: 'ana@town.example' }]]);
    const built = buildTenantExport({ localDate: '2025-03-07', tenantName: 'Village of Demo', ...rowsOf(), members });
    expect(built.sheets.map((s) => s.filename)).toEqual([
      'ledgrove-tenant-export-2025-03-07-records.csv',
      'ledgrove-tenant-export-2025-03-07-files.csv',
      'ledgrove-tenant-export-2025-03-07-audit.csv',
    ]);
    const [records, files, audit] = built.sheets.map((s) => lines(s.csv));
    expect(records?.[0]).toBe(
      'Request,Status,Requester,Requester email,Requester type,Channel,Arrived (tenant-local date),Arrived (UTC instant),Deemed receipt,' +
        'Initial response due,Substantive response due,Appeal window ends,Appealed,Closed at (UTC instant),Legal hold,Departments',
    );
    expect(records?.[1]).toBe('REQ-2025-0102,,"Smith, Pat",,,,2025-03-05,2025-03-05T15:00:00.000Z,,,,,no,,yes,');
    expect(records?.[2]).toBe(
      `REQ-2025-0101,Sent to departments,"'=HYPERLINK(""x"")",,,Walk-in,2025-03-02,2025-03-03T03:30:00.000Z,,,,,yes,,no,Police; Clerk; d-gone`,
    );
    expect(files?.[0]).toBe(
      'Request,File,Content type,Size (bytes),Disposition,Exemptions,Content hash,Channel,Uploaded by,Legal hold,Bytes purged at',
    );
    expect(files?.[2]).toBe('REQ-2025-0102,b.pdf,,2048,Cleared,87(2)(b),,,,no,');
    expect(audit?.[0]).toBe('Occurred at (UTC instant),Type,Actor,Actor (name),Request id,Work order id,File node id,Appeal id,Payload');
    // a payload stored as text is written as it is, one stored as a record as JSON
    expect(audit?.[1]).toBe('2025-03-03T03:31:00.000Z,request.created,system,System,r1,,,,"{""a"":1}"');
    expect(audit?.[2]).toBe('2025-03-06T10:00:00.000Z,letter.sent,user:u1,Ana Ruiz · ana@town.example,,,,,"{""letterId"":""l1""}"');
  });

  it('fails on an arrival that states no offset', () => {
    expect(() =>
      exportRows({ requests: [request({ id: 'r', arrivalAt: '2025-03-03T09:00:00' })], workOrders: [], files: [], events: [], deptNames: new Map(), timeZone: 'America/New_York' }),
    ).toThrow(/offset/);
  });

  it('gives a header line alone for an empty sheet', () => {
    const built = buildTenantExport({ localDate: '2025-01-02', tenantName: 'X', requests: [], files: [], events: [], members: new Map() });
    expect(built.sheets.every((s) => !s.csv.includes('\r\n'))).toBe(true);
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
    expect(buildTenantExport({ localDate: 'd', tenantName: '', requests: [], files: [], events: [], members: new Map() }).readme).toContain(
      '\nTenant: tenant\n',
    );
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
