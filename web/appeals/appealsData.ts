// What the appeals page reads: every appeal and outside-reviewer link of the agency and its
// member roster, then the appealed requests and their files only.
import { dataClient, listAll, listByIds, raiseOnErrors } from '../data/dataClient';
import { loadMemberDirectory } from '../data/directories';
import type { Appeal, Letter, MagicLinkSession, Request } from '../data/models.generated';
import type { MemberDirectory } from '../kit/labels';
import type { DeterminationKind } from '../deadlines/clock';
import { sessionTenantId } from '../session/sessionTenant';
import type { AppealFile, AppealGround, CommitteeCopy } from './appealRules';

const REQUEST_FIELDS = ['id', 'displayId', 'requesterName', 'sourceText', 'arrivalAt', 'status', 'clockStateJson', 'clockEventsJson', 'clockVersion'] as const;
const FILE_FIELDS = [
  'id',
  'requestId',
  'name',
  'state',
  'exemptions',
  'decidedBy',
  'reopenedByAppealId',
  'pairedRedactedId',
  'pairedOriginalId',
  'channel',
  'workOrderId',
  'parentFileId',
] as const;
const LINK_FIELDS = ['id', 'appealId', 'email', 'status'] as const;
const LETTER_FIELDS = ['id', 'appealId', 'kind', 'recipientEmail', 'deliveryState', 'deliveryDetail', 'sentAt'] as const;
const APPEAL_FIELDS = [
  'id',
  'requestId',
  'contested',
  'receivedAt',
  'appellant',
  'basisText',
  'status',
  'determinationKind',
  'determinationReason',
  'determinedAt',
  'coogAppealSentAt',
  'coogDeterminationSentAt',
] as const;

export type AppealRecord = Pick<Appeal, (typeof APPEAL_FIELDS)[number]>;
export type AppealsRequest = Pick<Request, (typeof REQUEST_FIELDS)[number]>;
export type ReviewerLink = Pick<MagicLinkSession, (typeof LINK_FIELDS)[number]>;
export type DecisionLetter = Pick<Letter, (typeof LETTER_FIELDS)[number]>;

export interface AppealsData {
  appeals: AppealRecord[];
  requests: ReadonlyMap<string, AppealsRequest>;
  filesByRequest: ReadonlyMap<string, AppealFile[]>;
  links: ReviewerLink[];
  /** Each decided appeal's determination letter, by appeal id (the latest when there are several). */
  decisionLetters: ReadonlyMap<string, DecisionLetter>;
  /** Who decided each file, by name (an empty map when the roster cannot be read). */
  members: MemberDirectory;
}

/** Links the page lists: those sent and not yet opened, and those in use. */
export const LINK_STATUS_WORDS: Readonly<Record<string, string>> = { issued: 'sent', bound: 'in use' };

/** The appeals, then only the requests they appeal and those requests' files. */
async function loadAppealsWithRecords() {
  const client = dataClient();
  const appeals = await listAll((page) => client.models.Appeal.list({ ...page, selectionSet: APPEAL_FIELDS }));
  const requestIds = [...new Set(appeals.map((a) => a.requestId))];
  const [requests, files] = await Promise.all([
    listByIds(requestIds, (ids) => listAll((page) => client.models.Request.list({ ...page, filter: { id: { in: ids } }, selectionSet: REQUEST_FIELDS }))),
    listByIds(requestIds, (ids) => listAll((page) => client.models.FileNode.list({ ...page, filter: { requestId: { in: ids } }, selectionSet: FILE_FIELDS }))),
  ]);
  return { appeals, requests, files };
}

export async function loadAppealsPage(): Promise<AppealsData> {
  const client = dataClient();
  const [{ appeals, requests, files }, links, letters, members] = await Promise.all([
    loadAppealsWithRecords(),
    listAll((page) => client.models.MagicLinkSession.list({ ...page, selectionSet: LINK_FIELDS })),
    listAll((page) => client.models.Letter.list({ ...page, filter: { kind: { eq: 'appeal-determination' } }, selectionSet: LETTER_FIELDS })),
    loadMemberDirectory().catch((): MemberDirectory => new Map()),
  ]);
  const filesByRequest = new Map<string, AppealFile[]>();
  for (const f of files) filesByRequest.set(f.requestId, [...(filesByRequest.get(f.requestId) ?? []), f]);
  return {
    appeals,
    requests: new Map(requests.map((r) => [r.id, r])),
    filesByRequest,
    links: links.filter((l) => Object.hasOwn(LINK_STATUS_WORDS, l.status ?? '')),
    decisionLetters: new Map(letters.filter((l) => l.appealId).map((l) => [l.appealId as string, l])),
    members,
  };
}

/** Records an appeal's decision; the service writes its clock event and reopens an overturn's files with it. */
export async function recordAppealDecision(appealId: string, decision: { kind: DeterminationKind; reason: string; date: string }): Promise<void> {
  raiseOnErrors(
    await dataClient().models.Appeal.update({
      id: appealId,
      status: 'determined',
      determinationKind: decision.kind,
      determinationReason: decision.reason,
      determinedAt: decision.date,
    }),
    'appeal update failed',
  );
}

/** Marks the committee's copy of the appeal or of its decision as sent on a day, or (null) as not sent. */
export async function markCommitteeCopySent(appealId: string, copy: CommitteeCopy, on: string | null): Promise<void> {
  const field = copy === 'appeal' ? 'coogAppealSentAt' : 'coogDeterminationSentAt';
  raiseOnErrors(await dataClient().models.Appeal.update({ id: appealId, [field]: on }), 'update failed');
}

export async function revokeReviewerLink(linkId: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.revokeMagicLink({ op: 'revoke', sessionId: linkId }), 'revoke failed');
}

/** Records a new appeal against a request, received on the day given. */
export async function createAppeal(input: { requestId: string; ground: AppealGround; receivedAt: string; appellant: string; basis: string }): Promise<void> {
  const tenantId = await sessionTenantId();
  const created = await dataClient().models.Appeal.create({
    tenantId,
    requestId: input.requestId,
    contested: input.ground,
    receivedAt: input.receivedAt,
    status: 'received',
    ...(input.appellant === '' ? {} : { appellant: input.appellant }),
    ...(input.basis === '' ? {} : { basisText: input.basis }),
  });
  raiseOnErrors(created, 'appeal create failed');
  if (!created.data?.id) throw new Error('appeal create failed');
}
