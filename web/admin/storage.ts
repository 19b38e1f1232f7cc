// Where the agency's stored bytes go, from the service's sums of the tenant's files (active
// and purged totals, and by department, state and request): held totals, the breakdowns
// labelled and sorted, and what auto-deletes when.
import type { Tenant } from '../data/models.generated';

export type StorageTenantValues = Pick<Tenant, 'custodyMode' | 'retentionDays' | 'legalHold'>;

/** Stored files' bytes and count, of one department, state or request. */
interface Summed {
  bytes: number;
  fileCount: number;
}

/** A request's stored files, with what its schedule needs of it; `requestId` '' for files of none. */
export interface RequestUsage extends Summed {
  requestId: string;
  displayId?: string;
  status?: string;
  closedAt?: string;
  /** the request's own legal hold */
  legalHold?: boolean;
  /** of its files on a legal hold of their own */
  heldBytes?: number;
  heldFiles?: number;
}

/** The service's sums of the stored files the caller may read (purged ones apart); '' names none. */
export interface StorageFigures {
  totalBytes: number;
  totalFiles: number;
  purgedBytes: number;
  purgedFiles: number;
  byDepartment: (Summed & { deptId: string })[];
  byFileState: (Summed & { state: string })[];
  byRequest: RequestUsage[];
}

export const NO_REQUEST = '(no request)';
export const NO_DEPARTMENT = '(no department)';
export const UNSET_STATE = '(unset)';

export interface UsageGroup {
  key: string;
  label: string;
  bytes: number;
  fileCount: number;
}

export interface PurgeEntry {
  requestId: string;
  label: string;
  closedAt: string;
  purgeAt: string;
  bytes: number;
  fileCount: number;
  held: boolean;
}

export interface Usage {
  totalBytes: number;
  totalFiles: number;
  purgedBytes: number;
  purgedFiles: number;
  heldBytes: number;
  byRequest: UsageGroup[];
  byDepartment: UsageGroup[];
  byFileState: UsageGroup[];
  purgeSchedule: PurgeEntry[];
}

export const EMPTY_USAGE: Usage = Object.freeze({
  totalBytes: 0,
  totalFiles: 0,
  purgedBytes: 0,
  purgedFiles: 0,
  heldBytes: 0,
  byRequest: [],
  byDepartment: [],
  byFileState: [],
  purgeSchedule: [],
}) as Usage;

export function retentionDaysOf(period: string | null | undefined): number | undefined {
  switch (period) {
    case 'd30':
      return 30;
    case 'd60':
      return 60;
    case 'd90':
      return 90;
    default:
      return undefined;
  }
}

const GB = 1024 * 1024 * 1024;
export const bytesToGb = (bytes: number): number => bytes / GB;
export const formatStorageGb = (bytes: number): string => `${bytesToGb(bytes).toFixed(2)} GB`;

const byBytesThenLabel = (a: { bytes: number; label: string }, b: { bytes: number; label: string }): number =>
  b.bytes - a.bytes || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0);

const DAY_MS = 24 * 60 * 60 * 1000;

/** The closed requests with stored files, under a delete-after time, soonest first (then by label). */
export function purgeSchedule(requests: readonly RequestUsage[], tenant: StorageTenantValues): PurgeEntry[] {
  const days = retentionDaysOf(tenant.retentionDays);
  if (tenant.custodyMode !== 'short' || days === undefined) return [];
  const entries: PurgeEntry[] = [];
  for (const r of requests) {
    if (r.status !== 'closed' || !r.closedAt || r.fileCount < 1) continue;
    const closed = Date.parse(r.closedAt);
    if (Number.isNaN(closed)) continue;
    entries.push({
      requestId: r.requestId,
      label: r.displayId || r.requestId,
      closedAt: r.closedAt,
      purgeAt: new Date(closed + days * DAY_MS).toISOString().slice(0, 10),
      bytes: r.bytes,
      fileCount: r.fileCount,
      held: tenant.legalHold === true || r.legalHold === true || (r.heldFiles ?? 0) > 0,
    });
  }
  return entries.sort((a, b) => (a.purgeAt < b.purgeAt ? -1 : a.purgeAt > b.purgeAt ? 1 : a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
}

const group = (key: string, label: string, s: Summed): UsageGroup => ({ key, label, bytes: s.bytes, fileCount: s.fileCount });
const sorted = (groups: UsageGroup[]): UsageGroup[] => groups.sort(byBytesThenLabel);

/** The page's figures from the service's sums: held bytes, the labelled breakdowns, the schedule. */
export function usageOf(figures: StorageFigures, departmentNames: ReadonlyMap<string, string>, tenant: StorageTenantValues): Usage {
  const heldBytes =
    tenant.legalHold === true ? figures.totalBytes : figures.byRequest.reduce((n, r) => n + (r.legalHold === true ? r.bytes : (r.heldBytes ?? 0)), 0);
  return {
    totalBytes: figures.totalBytes,
    totalFiles: figures.totalFiles,
    purgedBytes: figures.purgedBytes,
    purgedFiles: figures.purgedFiles,
    heldBytes,
    byRequest: sorted(figures.byRequest.map((r) => group(r.requestId || NO_REQUEST, r.displayId || r.requestId || NO_REQUEST, r))),
    byDepartment: sorted(
      figures.byDepartment.map((d) =>
        d.deptId === '' ? group(NO_DEPARTMENT, NO_DEPARTMENT, d) : group(d.deptId, departmentNames.get(d.deptId) || d.deptId, d),
      ),
    ),
    byFileState: sorted(figures.byFileState.map((f) => group(f.state || UNSET_STATE, f.state || UNSET_STATE, f))),
    purgeSchedule: purgeSchedule(figures.byRequest, tenant),
  };
}

/** A group's share of the active total as a whole percentage, or "—" when nothing is stored. */
export function shareText(bytes: number, totalBytes: number): string {
  return totalBytes === 0 ? '—' : `${Math.round((bytes / totalBytes) * 100)}%`;
}
