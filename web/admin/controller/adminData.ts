// What the administration pages read and the settings save: every list they show, each
// read on its own, and one settings group written to the tenant record.
import { dataClient, listAll, raiseOnErrors, type DataClient } from '../../data/dataClient';
import { currentUsername } from '../../data/directories';
import type { Tenant } from '../../data/models.generated';
import { DEADLINE_REQUEST_FIELDS, loadRequestsForDeadlines, type DeadlineRequestSummary } from '../../deadlines/rollup';
import { adminCoverage, adminDepts, adminDevices, adminInventory, adminMembers, DEVICE_FIELDS } from './lists';
import type { AdminLists } from './sections';

export type TenantUpdate = Parameters<DataClient['models']['Tenant']['update']>[0];

export interface Loaded {
  lists: Omit<AdminLists, 'raoMembers' | 'me'>;
  requests: DeadlineRequestSummary[];
  me: string | undefined;
}

/** Each read may fail on its own; a failed list counts as empty and the first failure is reported. */
export async function loadAdminLists(): Promise<{ loaded: Loaded; failure: unknown }> {
  const client = dataClient();
  const reads = await Promise.allSettled([
    listAll((page) => client.models.Department.list(page)),
    listAll((page) => client.models.Membership.list(page)),
    listAll((page) => client.models.DeptRecord.list(page)),
    listAll((page) => client.models.CoverageRule.list(page)),
    listAll((page) => client.models.Tenant.list(page)),
    loadRequestsForDeadlines(() => listAll((page) => client.models.Request.list({ ...page, selectionSet: DEADLINE_REQUEST_FIELDS }))),
    listAll((page) => client.models.Device.list({ ...page, selectionSet: DEVICE_FIELDS })),
  ] as const);
  const me = await currentUsername();
  const [depts, members, inventory, coverage, tenants, requests, devices] = reads;
  const value = <T>(read: PromiseSettledResult<T[]>): T[] => (read.status === 'fulfilled' ? read.value : []);
  const failed = reads.find((r) => r.status === 'rejected');
  return {
    loaded: {
      lists: {
        depts: adminDepts(value(depts)),
        members: adminMembers(value(members)),
        inventory: adminInventory(value(inventory)),
        coverage: adminCoverage(value(coverage)),
        devices: adminDevices(value(devices)),
        tenant: value<Tenant>(tenants)[0] ?? null,
      },
      requests: value(requests),
      me,
    },
    failure: failed === undefined ? undefined : (failed as PromiseRejectedResult).reason,
  };
}

/** Writes one settings group's patch; answers how many clock dates the service moved for it. */
export async function saveTenantPatch(patch: TenantUpdate): Promise<number | null | undefined> {
  const result = await dataClient().models.Tenant.update(patch);
  raiseOnErrors(result, 'save failed');
  return result.data?.clockDatesMoved;
}
