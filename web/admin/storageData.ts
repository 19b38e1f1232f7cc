// What the storage page reads: every file, request and work order, a few short fields
// each, with the department names the breakdowns are labelled by, and the tenant's custody.
import { dataClient, listSideBySide, splitByValues } from '../data/dataClient';
import { loadDepartmentNames } from '../data/directories';
import type { WorkOrder } from '../data/models.generated';
import { loadTenant } from '../data/tenantCache';
import {
  STORAGE_FILE_FIELDS,
  STORAGE_REQUEST_FIELDS,
  STORAGE_WORK_ORDER_FIELDS,
  type StorageFile,
  type StorageRequest,
  type StorageTenantValues,
} from './storage';

/** The tenant's custody mode, delete-after time and hold; null when no tenant record is visible. */
export async function loadStorageTenant(): Promise<StorageTenantValues | null> {
  const t = await loadTenant();
  return t === null ? null : { custodyMode: t.custodyMode ?? null, retentionDays: t.retentionDays ?? null, legalHold: t.legalHold ?? null };
}

export interface StorageLists {
  files: StorageFile[];
  requests: StorageRequest[];
  workOrderDept: Map<string, string>;
  departmentNames: Map<string, string>;
}

// the values that split each list into parts read side by side; the sums do not depend on order
const FILE_STATE_PARTS = ['internal_pending_review', 'cleared', 'withheld', 'needs_redaction', 'redacted', 'locked_internal', 'discarded'];
const REQUEST_STATUS_PARTS = ['intake', 'routed', 'assembling', 'responded', 'closed'];
const WORK_ORDER_STATUS_PARTS = ['routed', 'acknowledged', 'in_progress', 'returned'];

export async function loadStorageLists(): Promise<StorageLists> {
  const client = dataClient();
  const [files, requests, workOrders, departmentNames] = await Promise.all([
    // every file, request and work order, a few short fields each
    listSideBySide({
      parts: splitByValues<StorageFile & { id: string }>('state', FILE_STATE_PARTS),
      page: (filter, page) => client.models.FileNode.list({ ...page, filter, selectionSet: STORAGE_FILE_FIELDS }),
    }),
    listSideBySide({
      parts: splitByValues<StorageRequest>('status', REQUEST_STATUS_PARTS),
      page: (filter, page) => client.models.Request.list({ ...page, filter, selectionSet: STORAGE_REQUEST_FIELDS }),
    }),
    listSideBySide({
      parts: splitByValues<WorkOrder>('status', WORK_ORDER_STATUS_PARTS),
      page: (filter, page) => client.models.WorkOrder.list({ ...page, filter, selectionSet: STORAGE_WORK_ORDER_FIELDS }),
    }),
    loadDepartmentNames(),
  ]);
  const workOrderDept = new Map<string, string>();
  for (const o of workOrders) if (o.deptId) workOrderDept.set(o.id, o.deptId);
  return { files, requests, workOrderDept, departmentNames };
}
