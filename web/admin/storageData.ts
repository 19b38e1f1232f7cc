// What the storage page reads: every file, request and work order, a few short fields
// each, with the department names the breakdowns are labelled by, and the tenant's custody.
import { dataClient, listSideBySide } from '../data/dataClient';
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

export async function loadStorageLists(): Promise<StorageLists> {
  const client = dataClient();
  const [files, requests, workOrders, departmentNames] = await Promise.all([
    // every file, request and work order, a few short fields each, each list's pages side
    // by side (the sums do not depend on order)
    listSideBySide<StorageFile & { id: string }>({
      model: 'FileNode',
      page: (page) => client.models.FileNode.list({ ...page, selectionSet: STORAGE_FILE_FIELDS }),
    }),
    listSideBySide<StorageRequest>({ model: 'Request', page: (page) => client.models.Request.list({ ...page, selectionSet: STORAGE_REQUEST_FIELDS }) }),
    listSideBySide<WorkOrder>({ model: 'WorkOrder', page: (page) => client.models.WorkOrder.list({ ...page, selectionSet: STORAGE_WORK_ORDER_FIELDS }) }),
    loadDepartmentNames(),
  ]);
  const workOrderDept = new Map<string, string>();
  for (const o of workOrders) if (o.deptId) workOrderDept.set(o.id, o.deptId);
  return { files, requests, workOrderDept, departmentNames };
}
