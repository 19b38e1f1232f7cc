// Every request of the tenant with what the near-duplicate detector reads of it.
import { dataClient, listAll } from '../data/dataClient';
import type { Request } from '../data/models.generated';
import type { CampaignCandidate } from './nearDuplicates';

export const CAMPAIGN_CANDIDATE_FIELDS = ['id', 'displayId', 'sourceText', 'arrivalAt', 'campaignGroupId', 'campaignRole'] as const;

export async function listRequestsForCampaigns(): Promise<CampaignCandidate[]> {
  return listAll<Request>((page) => dataClient().models.Request.list({ ...page, selectionSet: CAMPAIGN_CANDIDATE_FIELDS }));
}
