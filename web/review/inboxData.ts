// What the mailbox inbox reads, and the one write of its own: unpacking a container again.
// Every other write is the review queue's (reviewData.ts).
import { dataClient, listAll, raiseOnErrors } from '../data/dataClient';
import { loadTenantTimeZone } from '../data/tenantCache';
import type { MemberDirectory } from '../kit/labels';
import { groupContainerItems, type MessageRow } from './containerInbox';
import { loadOpenFileSuggestions, loadPriorDecisions, loadReviewBasics, REVIEW_FILE_FIELDS, type ExemptionChoice } from './reviewData';
import {
  blackOutPairs,
  isContainerRoot,
  type BlackOutPairs,
  type ExemptionSuggestionView,
  type PiiSuggestionView,
  type PriorDecision,
  type QueueContext,
  type ReviewFile,
} from './reviewQueue';

/** The container as a review row: one that would not unpack is decided as one file. */
export type InboxContainer = ReviewFile;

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
  const [got, children] = await Promise.all([
    client.models.FileNode.get({ id: containerId }, { selectionSet: REVIEW_FILE_FIELDS }),
    listAll((page) => client.models.FileNode.list({ ...page, filter: { parentFileId: { eq: containerId } }, selectionSet: REVIEW_FILE_FIELDS })) as Promise<
      ReviewFile[]
    >,
  ]);
  raiseOnErrors(got, 'list failed');
  const container = got.data;
  // the parent is not looked at here: a container is known by its own fields
  if (!container || !isContainerRoot({ parentFileId: null, channel: container.channel, containerState: container.containerState })) return { found: false };

  // the requests, work orders and earlier decisions of the container and its items only
  const [{ context, exemptionOptions, members }, pool, requestFiles, zone] = await Promise.all([
    loadReviewBasics([{ requestId: container.requestId, workOrderId: null }, ...children]),
    loadPriorDecisions([container as ReviewFile, ...children]),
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
    rows: groupContainerItems(children),
    context,
    pool,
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
