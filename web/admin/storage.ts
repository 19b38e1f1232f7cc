// Where the agency's stored bytes go, worked out in the page from the file, request and
// work-order lists: active and held totals, breakdowns, and what auto-deletes when.
import type { FileNode, Request, Tenant } from '../data/models.generated';

export type StorageFile = Pick<FileNode, 'size' | 'requestId' | 'workOrderId' | 'state' | 'purgedAt' | 'legalHold'>;
export type StorageRequest = Pick<Request, 'id' | 'displayId' | 'status' | 'closedAt' | 'legalHold'>;
export type StorageTenantValues = Pick<Tenant, 'custodyMode' | 'retentionDays' | 'legalHold'>;

export const STORAGE_FILE_FIELDS = ['id', 'size', 'requestId', 'workOrderId', 'state', 'purgedAt', 'legalHold'] as const;
export const STORAGE_REQUEST_FIELDS = ['id', 'displayId', 'status', 'closedAt', 'legalHold'] as const;
export const STORAGE_WORK_ORDER_FIELDS = ['id', 'deptId'] as const;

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

const isPurged = (f: StorageFile): boolean => typeof f.purgedAt === 'string' && f.purgedAt !== '';
const positiveSize = (f: StorageFile): number => (typeof f.size === 'number' && f.size > 0 ? f.size : 0);

export function fileLiveBytes(f: StorageFile): number {
  return isPurged(f) ? 0 : positiveSize(f);
}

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

class Groups {
  private readonly groups = new Map<string, UsageGroup>();
  add(key: string, label: string, bytes: number): void {
    const g = this.groups.get(key);
    if (g === undefined) this.groups.set(key, { key, label, bytes, fileCount: 1 });
    else {
      g.bytes += bytes;
      g.fileCount += 1;
    }
  }
  sorted(): UsageGroup[] {
    return [...this.groups.values()].sort(byBytesThenLabel);
  }
}

const DAY_MS = 24 * 60 * 60 * 1000;

export function purgeSchedule(
  requests: readonly StorageRequest[],
  liveBytes: ReadonlyMap<string, number>,
  liveFiles: ReadonlyMap<string, number>,
  files: readonly StorageFile[],
  tenant: StorageTenantValues,
): PurgeEntry[] {
  const days = retentionDaysOf(tenant.retentionDays);
  if (tenant.custodyMode !== 'short' || days === undefined) return [];
  const heldByFiles = new Set<string>();
  for (const f of files) if (f.legalHold === true && !isPurged(f) && f.requestId) heldByFiles.add(f.requestId);
  const entries: PurgeEntry[] = [];
  for (const r of requests) {
    if (r.status !== 'closed' || !r.closedAt) continue;
    const count = liveFiles.get(r.id) ?? 0;
    if (count < 1) continue;
    const closed = Date.parse(r.closedAt);
    if (Number.isNaN(closed)) continue;
    entries.push({
      requestId: r.id,
      label: r.displayId || r.id,
      closedAt: r.closedAt,
      purgeAt: new Date(closed + days * DAY_MS).toISOString().slice(0, 10),
      bytes: liveBytes.get(r.id) ?? 0,
      fileCount: count,
      held: tenant.legalHold === true || r.legalHold === true || heldByFiles.has(r.id),
    });
  }
  return entries.sort((a, b) => (a.purgeAt < b.purgeAt ? -1 : a.purgeAt > b.purgeAt ? 1 : a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
}

export function usageBreakdown(
  files: readonly StorageFile[],
  requests: readonly StorageRequest[],
  workOrderDept: ReadonlyMap<string, string>,
  departmentNames: ReadonlyMap<string, string>,
  tenant: StorageTenantValues,
): Usage {
  const requestById = new Map(requests.map((r) => [r.id, r]));
  const byRequest = new Groups();
  const byDepartment = new Groups();
  const byFileState = new Groups();
  const liveBytes = new Map<string, number>();
  const liveFiles = new Map<string, number>();
  let totalBytes = 0;
  let totalFiles = 0;
  let purgedBytes = 0;
  let purgedFiles = 0;
  let heldBytes = 0;

  for (const f of files) {
    if (isPurged(f)) {
      purgedFiles += 1;
      purgedBytes += positiveSize(f);
      continue;
    }
    const bytes = fileLiveBytes(f);
    totalFiles += 1;
    totalBytes += bytes;

    const requestId = f.requestId || undefined;
    const request = requestId === undefined ? undefined : requestById.get(requestId);
    byRequest.add(requestId ?? NO_REQUEST, request?.displayId || requestId || NO_REQUEST, bytes);
    if (requestId !== undefined) {
      liveBytes.set(requestId, (liveBytes.get(requestId) ?? 0) + bytes);
      liveFiles.set(requestId, (liveFiles.get(requestId) ?? 0) + 1);
    }

    const deptId = f.workOrderId ? workOrderDept.get(f.workOrderId) : undefined;
    if (deptId === undefined) byDepartment.add(NO_DEPARTMENT, NO_DEPARTMENT, bytes);
    else byDepartment.add(deptId, departmentNames.get(deptId) || deptId, bytes);

    const state = f.state || UNSET_STATE;
    byFileState.add(state, state, bytes);

    if (tenant.legalHold === true || request?.legalHold === true || f.legalHold === true) heldBytes += bytes;
  }

  return {
    totalBytes,
    totalFiles,
    purgedBytes,
    purgedFiles,
    heldBytes,
    byRequest: byRequest.sorted(),
    byDepartment: byDepartment.sorted(),
    byFileState: byFileState.sorted(),
    purgeSchedule: purgeSchedule(requests, liveBytes, liveFiles, files, tenant),
  };
}

/** A group's share of the active total as a whole percentage, or "—" when nothing is stored. */
export function shareText(bytes: number, totalBytes: number): string {
  return totalBytes === 0 ? '—' : `${Math.round((bytes / totalBytes) * 100)}%`;
}
