// What the intake form reads and writes through: the agency's record and zone it counts on,
// the new request with its display id and requester, the original attached to it, and the
// draft a dropped file opened, kept or dismissed.
import { customMutations } from '../data/customMutations';
import { dataClient, raiseOnErrors } from '../data/dataClient';
import { upsertRequester } from '../data/directories';
import type { Tenant } from '../data/models.generated';
import { runPresignedUpload } from '../data/presignedUpload';
import { loadTenant, loadTenantTimeZone } from '../data/tenantCache';
import { sessionTenantId } from '../session/sessionTenant';
import { listRequestsForCampaigns } from './campaignCandidates';
import type { SaveDependencies } from './saveRequest';

export const liveSaveDependencies: SaveDependencies = {
  tenantId: sessionTenantId,
  allocateDisplayId: (args) => dataClient().mutations.allocateDisplayId(args),
  upsertRequester,
  submitRequest: (args) => customMutations.submitRequest(args),
  confirmIntakeDraft: (args) => customMutations.confirmIntakeDraft(args),
  attachOriginal: (upload) => runPresignedUpload(upload),
  listRequests: listRequestsForCampaigns,
};

export async function dismissIntakeDraft(draftId: string): Promise<void> {
  raiseOnErrors(await customMutations.dismissIntakeDraft({ draftId }), 'dismiss failed');
}

/** The agency's tenant record (its questions, calendar and assistant settings) and time zone. */
export async function loadIntakeAgency(): Promise<{ tenant: Tenant | null; zone: string }> {
  const [tenant, zone] = await Promise.all([loadTenant(), loadTenantTimeZone()]);
  return { tenant, zone };
}
