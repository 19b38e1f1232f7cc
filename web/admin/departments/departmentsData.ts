// What the departments card writes: departments, and the records inventory each keeps.
// The tenant of every new row comes from the session.
import { customMutations } from '../../data/customMutations';
import { dataClient, listAll, raiseOnErrors } from '../../data/dataClient';
import type { WorkOrder } from '../../data/models.generated';
import { sessionTenantId } from '../../session/sessionTenant';

/** One inventory entry as the card or a spreadsheet row gives it; blank fields left out. */
export interface InventoryEntry {
  deptId: string;
  name: string;
  system?: string;
  retention?: string;
  keywords: string[];
}

/** Refuses a session without a tenant before a department is made (the service files it under the session's). */
export async function requireSessionTenant(): Promise<void> {
  await sessionTenantId();
}

export async function createDepartment(name: string, slug: string): Promise<void> {
  raiseOnErrors(await customMutations.submitDepartment({ name, slug }), 'create failed');
}

export async function updateDepartment(id: string, change: { name: string; slug: string; intakeEmail: string | null }): Promise<void> {
  raiseOnErrors(await dataClient().models.Department.update({ id, ...change }), 'save failed');
}

/** The department's work orders, with their status, for the delete guard. */
export function departmentWorkOrders(deptId: string): Promise<Pick<WorkOrder, 'id' | 'status'>[]> {
  return listAll<WorkOrder>((page) => dataClient().models.WorkOrder.list({ ...page, filter: { deptId: { eq: deptId } }, selectionSet: ['id', 'status'] }));
}

/** The service removes the department's inventory with it in one write, or neither. */
export async function deleteDepartment(id: string): Promise<void> {
  raiseOnErrors(await dataClient().models.Department.delete({ id }), 'delete failed');
}

/** Reads the session's tenant once and answers a writer of inventory entries under it. */
export async function inventoryWriter(): Promise<(entry: InventoryEntry) => Promise<void>> {
  const tenantId = await sessionTenantId();
  return async ({ deptId, name, system, retention, keywords }) => {
    raiseOnErrors(
      await dataClient().models.DeptRecord.create({
        tenantId,
        deptId,
        name,
        ...(system === undefined ? {} : { system }),
        ...(retention === undefined ? {} : { retention }),
        keywords,
      }),
      'create failed',
    );
  };
}

export async function deleteInventoryEntry(id: string): Promise<void> {
  raiseOnErrors(await dataClient().models.DeptRecord.delete({ id }), 'delete failed');
}
