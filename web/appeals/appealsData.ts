// What the appeals page reads: every appeal, request, file and outside-reviewer link of
// the agency and its member roster, in parallel and each list in full.
import { dataClient, listAll } from '../data/dataClient';
import { loadMemberDirectory } from '../data/directories';
import type { Appeal, MagicLinkSession, Request } from '../data/models.generated';
import type { MemberDirectory } from '../kit/labels';
import type { AppealFile } from './appealRules';

const REQUEST_FIELDS = ['id', 'displayId', 'requesterName', 'sourceText', 'arrivalAt', 'status', 'clockStateJson', 'clockEventsJson', 'clockVersion'] as const;
const FILE_FIELDS = ['id', 'requestId', 'name', 'state', 'exemptions', 'decidedBy', 'reopenedByAppealId'] as const;
const LINK_FIELDS = ['id', 'appealId', 'email', 'status'] as const;

export type AppealsRequest = Pick<Request, (typeof REQUEST_FIELDS)[number]>;
export type ReviewerLink = Pick<MagicLinkSession, (typeof LINK_FIELDS)[number]>;

export interface AppealsData {
  appeals: Appeal[];
  requests: ReadonlyMap<string, AppealsRequest>;
  filesByRequest: ReadonlyMap<string, AppealFile[]>;
  links: ReviewerLink[];
  /** Who decided each file, by name (an empty map when the roster cannot be read). */
  members: MemberDirectory;
}

/** Links the page lists: those sent and not yet opened, and those in use. */
export const LINK_STATUS_WORDS: Readonly<Record<string, string>> = { issued: 'sent', bound: 'in use' };

export async function loadAppealsPage(): Promise<AppealsData> {
  const client = dataClient();
  const [appeals, requests, files, links, members] = await Promise.all([
    listAll((page) => client.models.Appeal.list(page)),
    listAll((page) => client.models.Request.list({ ...page, selectionSet: REQUEST_FIELDS })),
    listAll((page) => client.models.FileNode.list({ ...page, selectionSet: FILE_FIELDS })),
    listAll((page) => client.models.MagicLinkSession.list({ ...page, selectionSet: LINK_FIELDS })),
    loadMemberDirectory().catch((): MemberDirectory => new Map()),
  ]);
  const filesByRequest = new Map<string, AppealFile[]>();
  for (const f of files) filesByRequest.set(f.requestId, [...(filesByRequest.get(f.requestId) ?? []), f]);
  return {
    appeals,
    requests: new Map(requests.map((r) => [r.id, r])),
    filesByRequest,
    links: links.filter((l) => Object.hasOwn(LINK_STATUS_WORDS, l.status ?? '')),
    members,
  };
}
