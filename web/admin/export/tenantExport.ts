// The full-tenant export's contents: the three sheets (requests, the file manifest, the
// audit trail), the guide that says what is in the package, and the row order of each.
// Rows are taken a page at a time and kept only as far as the sheets need them, so a
// large agency's export holds its lines, not every row read.
import type { Event, FileNode, Request } from '../../data/models.generated';
import { instantToZonedTime } from '../../deadlines/timeZones';
import { actorLabel, channelLabel, countOf, fileStateLabel, requestStatusLabel, type MemberDirectory } from '../../kit/labels';
import { CSV_BYTE_ORDER_MARK, csvCell, csvHeader, csvRow, type CsvColumn } from '../csv';
import type { ZipChunkedEntry } from './storedZip';

export const EXPORT_FILE_FIELDS = [
  'id',
  'requestId',
  'name',
  'contentType',
  'size',
  'state',
  'exemptions',
  'contentHash',
  'channel',
  'uploadedBy',
  'legalHold',
  'purgedAt',
] as const;

export type ExportFile = Pick<FileNode, (typeof EXPORT_FILE_FIELDS)[number]>;

/** The request fields the records sheet is made of. */
export const EXPORT_REQUEST_FIELDS = [
  'id',
  'displayId',
  'status',
  'requesterName',
  'requesterEmail',
  'requesterType',
  'channel',
  'arrivalAt',
  'deemedReceiptDate',
  'initialResponseDue',
  'substantiveResponseDue',
  'appealWindowEnds',
  'appealed',
  'closedAt',
  'legalHold',
] as const;

export type ExportRequest = Pick<Request, (typeof EXPORT_REQUEST_FIELDS)[number]>;

/** The event fields the audit sheet is made of. */
export const EXPORT_EVENT_FIELDS = ['occurredAt', 'type', 'actor', 'requestId', 'workOrderId', 'fileNodeId', 'appealId', 'payloadJson'] as const;

export type ExportEvent = Pick<Event, (typeof EXPORT_EVENT_FIELDS)[number]>;

export interface ExportRequestRow extends ExportRequest {
  /** the calendar date of `arrivalAt` in the tenant's zone */
  arrivedLocalDate: string;
  /** names of the departments the request's work orders went to */
  departments: string[];
}

export interface ExportFileRow extends ExportFile {
  /** the reference of the file's request, else the request id */
  requestRef: string;
}

type Cell = string | number | boolean | object | null | undefined;

export const textOrEmpty = (value: Cell): string =>
  value === null || value === undefined ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value);
export const jsonOrEmpty = (value: unknown): string => (value === null || value === undefined ? '' : typeof value === 'string' ? value : JSON.stringify(value));
const yesNo = (value: boolean | null | undefined): string => (value === true ? 'yes' : 'no');

// the records sheet's columns before the last, which names the departments
const RECORD_HEAD_COLUMNS: readonly CsvColumn<Omit<ExportRequestRow, 'departments'>>[] = [
  { header: 'Request', value: (r) => textOrEmpty(r.displayId) },
  { header: 'Status', value: (r) => (r.status ? requestStatusLabel(r.status) : '') },
  { header: 'Requester', value: (r) => textOrEmpty(r.requesterName) },
  { header: 'Requester email', value: (r) => textOrEmpty(r.requesterEmail) },
  { header: 'Requester type', value: (r) => textOrEmpty(r.requesterType) },
  { header: 'Channel', value: (r) => (r.channel ? channelLabel(r.channel) : '') },
  { header: 'Arrived (tenant-local date)', value: (r) => r.arrivedLocalDate },
  { header: 'Arrived (UTC instant)', value: (r) => textOrEmpty(r.arrivalAt) },
  { header: 'Deemed receipt', value: (r) => textOrEmpty(r.deemedReceiptDate) },
  { header: 'Initial response due', value: (r) => textOrEmpty(r.initialResponseDue) },
  { header: 'Substantive response due', value: (r) => textOrEmpty(r.substantiveResponseDue) },
  { header: 'Appeal window ends', value: (r) => textOrEmpty(r.appealWindowEnds) },
  { header: 'Appealed', value: (r) => yesNo(r.appealed) },
  { header: 'Closed at (UTC instant)', value: (r) => textOrEmpty(r.closedAt) },
  { header: 'Legal hold', value: (r) => yesNo(r.legalHold) },
];

export const RECORDS_COLUMNS: readonly CsvColumn<ExportRequestRow>[] = [
  ...RECORD_HEAD_COLUMNS,
  { header: 'Departments', value: (r) => r.departments.join('; ') },
];

// the file manifest's columns after the first, which names the file's request
const FILE_DETAIL_COLUMNS: readonly CsvColumn<ExportFile>[] = [
  { header: 'File', value: (f) => textOrEmpty(f.name) },
  { header: 'Content type', value: (f) => textOrEmpty(f.contentType) },
  { header: 'Size (bytes)', value: (f) => textOrEmpty(f.size) },
  { header: 'Disposition', value: (f) => (f.state ? fileStateLabel(f.state) : '') },
  { header: 'Exemptions', value: (f) => (f.exemptions ?? []).filter((e): e is string => typeof e === 'string' && e !== '').join('; ') },
  { header: 'Content hash', value: (f) => textOrEmpty(f.contentHash) },
  { header: 'Channel', value: (f) => textOrEmpty(f.channel) },
  { header: 'Uploaded by', value: (f) => textOrEmpty(f.uploadedBy) },
  { header: 'Legal hold', value: (f) => yesNo(f.legalHold) },
  { header: 'Bytes purged at', value: (f) => textOrEmpty(f.purgedAt) },
];

export const FILES_COLUMNS: readonly CsvColumn<ExportFileRow>[] = [{ header: 'Request', value: (f) => f.requestRef }, ...FILE_DETAIL_COLUMNS];

export function auditColumns(members: MemberDirectory): readonly CsvColumn<ExportEvent>[] {
  return [
    { header: 'Occurred at (UTC instant)', value: (e) => textOrEmpty(e.occurredAt) },
    { header: 'Type', value: (e) => textOrEmpty(e.type) },
    { header: 'Actor', value: (e) => textOrEmpty(e.actor) },
    { header: 'Actor (name)', value: (e) => actorLabel(e.actor, members) },
    { header: 'Request id', value: (e) => textOrEmpty(e.requestId) },
    { header: 'Work order id', value: (e) => textOrEmpty(e.workOrderId) },
    { header: 'File node id', value: (e) => textOrEmpty(e.fileNodeId) },
    { header: 'Appeal id', value: (e) => textOrEmpty(e.appealId) },
    { header: 'Payload', value: (e) => jsonOrEmpty(e.payloadJson) },
  ];
}

export const exportBaseName = (localDate: string): string => `ledgrove-tenant-export-${localDate}`;

export function exportGuide(tenantName: string, localDate: string, counts: { requests: number; files: number; events: number }): string {
  const indent = ' '.repeat(16);
  return [
    'Ledgrove full-tenant export',
    `Tenant: ${tenantName}`,
    `Generated (tenant-local date): ${localDate}`,
    '',
    'Contents:',
    `  records.csv — ${countOf(counts.requests, 'request')}: the full request log.`,
    `  files.csv   — ${countOf(counts.files, 'file')}: the document manifest`,
    `${indent}(metadata, disposition, content hash, custody/purge state).`,
    `${indent}File BYTES are not in this package — they live in object`,
    `${indent}storage per your custody mode and are released through the`,
    `${indent}release gate; the manifest is the audit-grade record of`,
    `${indent}what exists.`,
    `  audit.csv   — ${countOf(counts.events, 'event')}: the tenant audit trail.`,
    '',
    "This package contains only this tenant's records. It is an agency record",
    'you can pull anytime — at contract exit or in answer to a FOIL request',
    'aimed at the request log and audit trail themselves.',
  ].join('\n');
}

export interface ExportContext {
  /** department names by id; a department not named here is written by its id */
  deptNames: ReadonlyMap<string, string>;
  timeZone: string;
  members: MemberDirectory;
}

export interface TenantExportPackage {
  /** the guide first, then the records, files and audit sheets */
  entries: ZipChunkedEntry[];
  counts: { requests: number; files: number; events: number };
}

export interface TenantExportCollector {
  workOrders: (rows: readonly { requestId?: string | null; deptId?: string | null }[]) => void;
  requests: (rows: readonly ExportRequest[]) => void;
  files: (rows: readonly ExportFile[]) => void;
  events: (rows: readonly ExportEvent[]) => void;
  /** The package from everything taken, once; the sheets' texts are made as they are read. */
  finish: (localDate: string, tenantName: string | null | undefined) => TenantExportPackage;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// so many lines a piece of a sheet's text
const LINES_PER_CHUNK = 2000;

/**
 * A sheet's text in pieces that join to the mark, its header and lines, CRLF between them. Each kept
 * row is let go once its piece is made, so the text and its bytes are not held twice.
 */
function* sheetChunks<T>(header: string, kept: (T | undefined)[], line: (row: T) => string): Generator<string> {
  yield CSV_BYTE_ORDER_MARK + header;
  for (let from = 0; from < kept.length; from += LINES_PER_CHUNK) {
    const piece: string[] = [];
    for (let i = from; i < Math.min(kept.length, from + LINES_PER_CHUNK); i++) {
      piece.push(line(kept[i]!));
      kept[i] = undefined;
    }
    yield `\r\n${piece.join('\r\n')}`;
  }
}

/**
 * Takes the rows of the three sheets page by page, in any order of pages and models: requests
 * go newest arrival first with their departments, files by request reference (a request's
 * files as read), events oldest first. An arrival without an offset cannot be placed in the
 * zone and fails.
 */
export function tenantExportCollector({ deptNames, timeZone, members }: ExportContext): TenantExportCollector {
  const deptsOf = new Map<string, string[]>();
  // a request's line but its last cell, the departments, known once every work order is in
  const requests: { id: string; ref: string | null | undefined; at: string; head: string }[] = [];
  // a file's line but its first cell, the reference of its request, known once every request is in
  const files: { requestId: string; rest: string }[] = [];
  const events: { at: string; line: string }[] = [];
  const audit = auditColumns(members);
  return {
    workOrders: (rows) => {
      for (const o of rows) {
        if (!o.requestId || !o.deptId) continue;
        const list = deptsOf.get(o.requestId) ?? [];
        if (!list.includes(o.deptId)) list.push(o.deptId);
        deptsOf.set(o.requestId, list);
      }
    },
    requests: (rows) => {
      // an arrival that cannot be placed fails on the page that holds it
      for (const r of rows) {
        const arrivedLocalDate = r.arrivalAt ? instantToZonedTime(r.arrivalAt, timeZone).date : '';
        requests.push({ id: r.id, ref: r.displayId, at: r.arrivalAt ?? '', head: csvRow(RECORD_HEAD_COLUMNS, { ...r, arrivedLocalDate }) });
      }
    },
    files: (rows) => {
      for (const f of rows) files.push({ requestId: f.requestId, rest: csvRow(FILE_DETAIL_COLUMNS, f) });
    },
    events: (rows) => {
      for (const e of rows) events.push({ at: e.occurredAt ?? '', line: csvRow(audit, e) });
    },
    finish: (localDate, tenantName) => {
      const base = exportBaseName(localDate);
      const refOf = new Map(requests.map((r) => [r.id, r.ref]));
      requests.sort((a, b) => byText(b.at, a.at));
      const record = (r: (typeof requests)[number]): string =>
        `${r.head},${csvCell((deptsOf.get(r.id) ?? []).map((id) => deptNames.get(id) || id).join('; '))}`;
      // the sort is stable, so one request's files keep the order they were read in
      const placed = files.map((f) => ({ ref: refOf.get(f.requestId) || f.requestId, rest: f.rest }));
      placed.sort((a, b) => byText(a.ref, b.ref));
      events.sort((a, b) => byText(a.at, b.at));
      const fileLine = (f: { ref: string; rest: string }) => `${csvCell(f.ref)},${f.rest}`;
      const counts = { requests: requests.length, files: placed.length, events: events.length };
      return {
        counts,
        entries: [
          { name: 'README.txt', chunks: [exportGuide(tenantName || 'tenant', localDate, counts)] },
          { name: `${base}-records.csv`, chunks: sheetChunks(csvHeader(RECORDS_COLUMNS), requests, record) },
          { name: `${base}-files.csv`, chunks: sheetChunks(csvHeader(FILES_COLUMNS), placed, fileLine) },
          { name: `${base}-audit.csv`, chunks: sheetChunks(csvHeader(audit), events, (e) => e.line) },
        ],
      };
    },
  };
}

export function exportNotice(requests: number, files: number, events: number): string {
  return `Exported ${countOf(requests, 'request')}, ${countOf(files, 'file manifest entry', 'file manifest entries')}, and ${countOf(events, 'audit event')}.`;
}
