// What the mailbox inbox reads, and the one write of its own: unpacking a container again.
// Every other write is the review queue's (reviewData.ts).
import { dataClient, listAll, raiseOnErrors } from '../data/dataClient';
import { loadTenantTimeZone } from '../data/tenantCache';
import type { MemberDirectory } from '../kit/labels';
import { groupContainerItems, type MessageRow } from './containerInbox';
import { loadOpenFileSuggestions, loadReviewBasics, REVIEW_FILE_FIELDS, type ExemptionChoice } from './reviewData';
import {
  blackOutPairs,
  isContainerRoot,
  priorDecisionPool,
  type BlackOutPairs,
  type ExemptionSuggestionView,
  type PiiSuggestionView,
  type PriorDecision,
  type QueueContext,
  type ReviewFile,
} from './reviewQueue';

const CONTAINER_FIELDS = ['id', 'name', 'requestId', 'uploadedBy', 'createdAt', 'channel', 'containerState'] as const;

export interface InboxContainer {
  id: string;
  name: string;
  requestId: string;
  uploadedBy?: string | null;
  createdAt?: string | null;
  channel?: string | null;
  containerState?: string | null;
}

export type ContainerInboxData =
  | { found: false }
  | {
      found: true;
      container: InboxContainer;
      rows: MessageRow[];
      context: QueueContext;
      pool: Map<string, PriorDecision[]>;
      pii: Map<string, PiiSuggestionView>;
      exemption: Map<string, ExemptionSuggestionView>;
      exemptionOptions: ExemptionChoice[];
      members: MemberDirectory;
      /** The agency's time zone, in which message dates are shown. */
      zone: string;
      /** The request's blacked-out copies and their originals, so a reopened item shows its copy. */
      pairs: BlackOutPairs;
    };

export async function loadContainerInbox(containerId: string): Promise<ContainerInboxData> {
  const client = dataClient();
  const [got, children, { context, exemptionOptions, members }] = await Promise.all([
    client.models.FileNode.get({ id: containerId }, { selectionSet: CONTAINER_FIELDS }),
    listAll((page) =>
      client.models.FileNode.list({ ...page, filter: { parentFileId: { eq: containerId } }, selectionSet: REVIEW_FILE_FIELDS }),
    ),
    loadReviewBasics(),
  ]);
  raiseOnErrors(got, 'list failed');
  const container = got.data;
  // the parent is not looked at here: a container is known by its own fields
  if (!container || !isContainerRoot({ parentFileId: null, channel: container.channel, containerState: container.containerState }))
    return { found: false };

  const [decided, requestFiles, zone] = await Promise.all([
    listAll((page) =>
      client.models.FileNode.list({
        ...page,
        filter: { or: [{ state: { eq: 'cleared' } }, { state: { eq: 'withheld' } }] },
        selectionSet: ['id', 'requestId', 'state', 'contentHash', 'exemptions', 'decidedBy', 'decidedAt'],
      }),
    ),
    listAll((page) =>
      client.models.FileNode.list({
        ...page,
        filter: { requestId: { eq: container.requestId } },
        selectionSet: REVIEW_FILE_FIELDS,
      }),
    ),
    loadTenantTimeZone(),
  ]);
  const { pii, exemption } = await loadOpenFileSuggestions();
  return {
    found: true,
    container: container as InboxContainer,
    rows: groupContainerItems(children as ReviewFile[]),
    context,
    pool: priorDecisionPool(decided as ReviewFile[]),
    pii,
    exemption,
    exemptionOptions,
    members,
    zone,
    pairs: blackOutPairs(requestFiles as ReviewFile[]),
  };
}

export async function startReextraction(fileId: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.reextractContainer({ fileNodeId: fileId }), 'could not start re-extraction');
}
