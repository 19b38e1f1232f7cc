// The whole activity history of the tenant as a spreadsheet for auditors and attorneys.
import { toCsv, type CsvColumn } from '../admin/csv';
import { actorLabel, type MemberDirectory } from '../kit/labels';

export interface ActivityEvent {
  id: string;
  occurredAt?: string | null;
  type?: string | null;
  actor?: string | null;
  requestId?: string | null;
  workOrderId?: string | null;
  fileNodeId?: string | null;
  appealId?: string | null;
  payloadJson?: unknown;
}

export const NO_TENANT_FOR_EXPORT = 'No tenant context — cannot scope the audit export.';

function payloadText(payload: unknown): string | undefined {
  if (payload === null || payload === undefined) return undefined;
  return typeof payload === 'string' ? payload : JSON.stringify(payload);
}

function activityColumns(members: MemberDirectory): CsvColumn<ActivityEvent>[] {
  return [
    { header: 'id', value: (e) => e.id },
    { header: 'occurredAt', value: (e) => e.occurredAt },
    { header: 'type', value: (e) => e.type },
    { header: 'actor', value: (e) => e.actor },
    { header: 'actorName', value: (e) => actorLabel(e.actor, members) },
    { header: 'requestId', value: (e) => e.requestId },
    { header: 'workOrderId', value: (e) => e.workOrderId },
    { header: 'fileNodeId', value: (e) => e.fileNodeId },
    { header: 'appealId', value: (e) => e.appealId },
    { header: 'payloadJson', value: (e) => payloadText(e.payloadJson) },
  ];
}

/** Oldest first, through the one CSV writer (a cell never reads as a formula); every line ends CR LF. */
export function auditLogCsv(events: readonly ActivityEvent[], members: MemberDirectory): string {
  const sorted = [...events].sort((a, b) => {
    const x = a.occurredAt ?? '';
    const y = b.occurredAt ?? '';
    return x < y ? -1 : x > y ? 1 : 0;
  });
  return `${toCsv(activityColumns(members), sorted)}\r\n`;
}

/** The download's name carries the agency's date it is made on. */
export function auditLogFileName(today: string): string {
  return `audit-log-${today}.csv`;
}
