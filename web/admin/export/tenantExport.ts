// The full-tenant export's contents: the three sheets (requests, the file manifest, the
// audit trail), the guide that says what is in the package, and the row order of each.
import type { Event, FileNode, Request } from '../../data/models.generated';
import { instantToZonedTime } from '../../deadlines/timeZones';
import { actorLabel, channelLabel, countOf, fileStateLabel, requestStatusLabel, type MemberDirectory } from '../../kit/labels';
import { toCsv, type CsvColumn } from '../csv';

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

export interface ExportRequestRow extends Request {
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
export const jsonOrEmpty = (value: unknown): string =>
  value === null || value === undefined ? '' : typeof value === 'string' ? value : JSON.stringify(value);
const yesNo = (value: boolean | null | undefined): string => (value === true ? 'yes' : 'no');

export const RECORDS_COLUMNS: readonly CsvColumn<ExportRequestRow>[] = [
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
  { header: 'Departments', value: (r) => r.departments.join('; ') },
];

export const FILES_COLUMNS: readonly CsvColumn<ExportFileRow>[] = [
  { header: 'Request', value: (f) => f.requestRef },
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

export function auditColumns(members: MemberDirectory): readonly CsvColumn<Event>[] {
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

export interface TenantExportInput {
  localDate: string;
  tenantName: string | null | undefined;
  requests: readonly ExportRequestRow[];
  files: readonly ExportFileRow[];
  events: readonly Event[];
  members: MemberDirectory;
}

export interface TenantExport {
  sheets: { filename: string; csv: string }[];
  readme: string;
}

export function buildTenantExport({ localDate, tenantName, requests, files, events, members }: TenantExportInput): TenantExport {
  const base = exportBaseName(localDate);
  return {
    sheets: [
      { filename: `${base}-records.csv`, csv: toCsv(RECORDS_COLUMNS, requests) },
      { filename: `${base}-files.csv`, csv: toCsv(FILES_COLUMNS, files) },
      { filename: `${base}-audit.csv`, csv: toCsv(auditColumns(members), events) },
    ],
    readme: exportGuide(tenantName || 'tenant', localDate, { requests: requests.length, files: files.length, events: events.length }),
  };
}

export interface ExportReads {
  requests: readonly Request[];
  workOrders: readonly { requestId?: string | null; deptId?: string | null }[];
  files: readonly ExportFile[];
  events: readonly Event[];
  deptNames: ReadonlyMap<string, string>;
  timeZone: string;
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The rows of the three sheets from what was read: requests newest arrival first with
 * their departments, files by request reference (a request's files as read), events
 * oldest first. An arrival without an offset cannot be placed in the zone and fails.
 */
export function exportRows(reads: ExportReads): { requests: ExportRequestRow[]; files: ExportFileRow[]; events: Event[] } {
  const deptsOf = new Map<string, string[]>();
  for (const o of reads.workOrders) {
    if (!o.requestId || !o.deptId) continue;
    const list = deptsOf.get(o.requestId) ?? [];
    if (!list.includes(o.deptId)) list.push(o.deptId);
    deptsOf.set(o.requestId, list);
  }
  const requests = reads.requests.map((r) => ({
    ...r,
    arrivedLocalDate: r.arrivalAt ? instantToZonedTime(r.arrivalAt, reads.timeZone).date : '',
    departments: (deptsOf.get(r.id) ?? []).map((id) => reads.deptNames.get(id) || id),
  }));
  requests.sort((a, b) => byText(b.arrivalAt ?? '', a.arrivalAt ?? ''));
  const refOf = new Map(reads.requests.map((r) => [r.id, r.displayId]));
  // the sort is stable, so one request's files keep the order they were read in
  const files = reads.files.map((f) => ({ ...f, requestRef: refOf.get(f.requestId) || f.requestId }));
  files.sort((a, b) => byText(a.requestRef, b.requestRef));
  const events = [...reads.events].sort((a, b) => byText(a.occurredAt ?? '', b.occurredAt ?? ''));
  return { requests, files, events };
}

export function exportNotice(requests: number, files: number, events: number): string {
  return `Exported ${countOf(requests, 'request')}, ${countOf(files, 'file manifest entry', 'file manifest entries')}, and ${countOf(events, 'audit event')}.`;
}
