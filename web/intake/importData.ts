// What the spreadsheet import reads and writes: the requests already on file, and the
// service calls a run makes for each row.
import { dataClient, listAll } from '../data/dataClient';
import type { Request } from '../data/models.generated';
import { loadTenant, loadTenantTimeZone, tenantBusinessCalendar } from '../data/tenantCache';
import { sessionTenantId } from '../session/sessionTenant';
import { listRequestsForCampaigns } from './campaignCandidates';
import { existingImportKeys, type ImportDependencies } from './importRun';

/** What an import writes through: the service's display ids and imports, with the tenant's calendar. */
export const liveImportDependencies: ImportDependencies = {
  tenantId: sessionTenantId,
  timeZone: () => loadTenantTimeZone(),
  calendar: async () => tenantBusinessCalendar(await loadTenant()),
  allocateDisplayIds: (args) => dataClient().mutations.allocateDisplayIds(args),
  importRequest: (args) => dataClient().mutations.importRequest(args),
  listRequests: () => listRequestsForCampaigns(),
};

/** The requests already on file, as the keys a sheet's rows are matched against. */
export async function listExistingImportKeys(): Promise<Set<string>> {
  const [requests, zone] = await Promise.all([
    listAll<Request>((page) => dataClient().models.Request.list({ ...page, selectionSet: ['displayId', 'requesterName', 'arrivalAt'] })),
    loadTenantTimeZone(),
  ]);
  return existingImportKeys(requests, zone);
}
