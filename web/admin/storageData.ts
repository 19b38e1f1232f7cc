// What the storage page reads: the service's sums of the tenant's files, with the department
// names the breakdowns are labelled by, and the tenant's custody.
import { dataClient, jsonRecord, raiseOnErrors, textMember } from '../data/dataClient';
import { loadDepartmentNames } from '../data/directories';
import { loadTenant } from '../data/tenantCache';
import type { RequestUsage, StorageFigures, StorageTenantValues } from './storage';

/** The tenant's custody mode, delete-after time and hold; null when no tenant record is visible. */
export async function loadStorageTenant(): Promise<StorageTenantValues | null> {
  const t = await loadTenant();
  return t === null ? null : { custodyMode: t.custodyMode ?? null, retentionDays: t.retentionDays ?? null, legalHold: t.legalHold ?? null };
}

export interface StorageLists {
  figures: StorageFigures;
  departmentNames: Map<string, string>;
}

const count = (record: Record<string, unknown>, key: string): number => {
  const n = record[key];
  return typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0;
};

// the lines of one breakdown: each the record as answered, its name under `key` ('' for none)
function linesOf(answer: Record<string, unknown>, member: string, key: string) {
  const lines = answer[member];
  return (Array.isArray(lines) ? lines : []).map((v: unknown) => {
    const line = jsonRecord(v);
    return { line, name: textMember(line, key) ?? '', bytes: count(line, 'bytes'), fileCount: count(line, 'fileCount') };
  });
}

/** The answer of `getStorageUsage` as the page reads it; an answer without its totals fails the read. */
export function storageFiguresOf(data: unknown): StorageFigures {
  const answer = jsonRecord(data);
  if (typeof answer['totalBytes'] !== 'number') throw new Error('read failed');
  const byRequest = linesOf(answer, 'byRequest', 'requestId').map(({ line, name, bytes, fileCount }) => {
    const usage: RequestUsage = { requestId: name, bytes, fileCount };
    for (const key of ['displayId', 'status', 'closedAt'] as const) {
      const text = textMember(line, key);
      if (text !== undefined) usage[key] = text;
    }
    if (line['legalHold'] === true) usage.legalHold = true;
    if (count(line, 'heldFiles') > 0) Object.assign(usage, { heldBytes: count(line, 'heldBytes'), heldFiles: count(line, 'heldFiles') });
    return usage;
  });
  return {
    totalBytes: count(answer, 'totalBytes'),
    totalFiles: count(answer, 'totalFiles'),
    purgedBytes: count(answer, 'purgedBytes'),
    purgedFiles: count(answer, 'purgedFiles'),
    byDepartment: linesOf(answer, 'byDepartment', 'deptId').map(({ name, bytes, fileCount }) => ({ deptId: name, bytes, fileCount })),
    byFileState: linesOf(answer, 'byFileState', 'state').map(({ name, bytes, fileCount }) => ({ state: name, bytes, fileCount })),
    byRequest,
  };
}

export async function loadStorageLists(): Promise<StorageLists> {
  const [result, departmentNames] = await Promise.all([dataClient().queries.getStorageUsage({}), loadDepartmentNames()]);
  raiseOnErrors(result, 'read failed');
  return { figures: storageFiguresOf(result.data), departmentNames };
}
