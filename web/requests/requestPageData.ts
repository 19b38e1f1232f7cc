// What the request page loads, in which order, and how each list is shaped. Every write
// of the page is followed by a fresh load; nothing here is patched in place.
import { customMutations } from '../data/customMutations';
import { dataClient, listAll, raiseOnErrors, type DataClient, type OperationResult, type PageOptions } from '../data/dataClient';
import { loadTenant, loadTenantTimeZone } from '../data/tenantCache';
import { instantToZonedTime } from '../deadlines/timeZones';
import type { Appeal, Event, Fee, FileNode, ReleasePackage, Request, Tenant, WorkOrder } from '../data/models.generated';
import { isIntakeOriginal, requestWithholdingReasons } from '../review/reviewQueue';

export const NOT_FOUND_TEXT = 'Request not found (or not yours).';

export type PageAppeal = Pick<Appeal, 'id' | 'status' | 'contested' | 'determinationKind'> & { receivedAt: string };
export type PageFee = Pick<Fee, 'id' | 'amountCents' | 'status' | 'lineItemsJson' | 'demandedAt' | 'paidAt' | 'note'>;
export type ReleasableFile = Pick<FileNode, 'id' | 'name' | 'state' | 'legalHold' | 'reopenedByAppealId' | 'channel'>;
export type PageRelease = Pick<
  ReleasePackage,
  'id' | 'status' | 'fileCount' | 'deliveredTo' | 'sentAt' | 'lastDownloadedAt' | 'downloadCount' | 'expiresAt'
> & { publishedToLibrary: boolean; expired: boolean };
export type AuditEvent = Pick<Event, 'id' | 'type' | 'occurredAt' | 'actor'>;
/** The e-mail or letter that made the request, kept with it. */
export type IntakeOriginal = Pick<FileNode, 'id' | 'name' | 'state' | 'size' | 'scanState' | 'contentType' | 'createdAt'>;

/** What one load holds; a section is missing when the load stopped before it. */
export interface LoadedRequestPage {
  request?: Request;
  workOrders?: WorkOrder[];
  appeals?: PageAppeal[];
  fees?: PageFee[];
  files?: ReleasableFile[];
  /** The request's own intake originals, not yet sent to review. */
  intakeOriginals?: IntakeOriginal[];
  /** The legal reasons of the request's withheld files and blacked-out boxes, each once. */
  withholdingReasons?: string[];
  releases?: PageRelease[];
  events?: AuditEvent[];
}

export interface RequestPageLoad {
  /** The request the load was for. */
  id: string;
  loaded: LoadedRequestPage;
  notFound: boolean;
  error?: unknown;
}

// The relations of a fetched request, which the client adds beside the fields.
export interface RequestRelations {
  workOrders?: (options?: Partial<PageOptions>) => Promise<OperationResult<WorkOrder[]>>;
  appeals?: () => Promise<OperationResult<Appeal[]>>;
}

const FILE_FIELDS = [
  'id',
  'name',
  'state',
  'pairedRedactedId',
  'pairedOriginalId',
  'legalHold',
  'reopenedByAppealId',
  'channel',
  'workOrderId',
  'parentFileId',
  'exemptions',
  'size',
  'scanState',
  'contentType',
  'createdAt',
] as const;
const EVENT_FIELDS = ['id', 'type', 'occurredAt', 'actor'] as const;

export function sortWorkOrders(rows: readonly WorkOrder[]): WorkOrder[] {
  const key = (w: WorkOrder) => w.internalDue || '9999';
  return [...rows].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

export function shapeAppeals(rows: readonly Appeal[]): PageAppeal[] {
  return rows
    .map((a) => ({ id: a.id, status: a.status, contested: a.contested, determinationKind: a.determinationKind, receivedAt: a.receivedAt ?? '' }))
    .sort((a, b) => (a.receivedAt < b.receivedAt ? -1 : a.receivedAt > b.receivedAt ? 1 : 0));
}

/** Cleared or redacted files that have no redacted copy of their own, by name. */
export function releasableFiles(rows: readonly Pick<FileNode, (typeof FILE_FIELDS)[number]>[]): ReleasableFile[] {
  return rows
    .filter((f) => (f.state === 'cleared' || f.state === 'redacted') && !f.pairedRedactedId)
    .map(({ id, name, state, legalHold, reopenedByAppealId, channel }) => ({ id, name, state, legalHold, reopenedByAppealId, channel }))
    .sort((a, b) => (a.name ?? '').localeCompare(b.name ?? ''));
}

/** Newest sent first, unsent last; a release whose expiry is not after `now` is expired. */
export function shapeReleases(rows: readonly ReleasePackage[], now: Date): PageRelease[] {
  const at = now.getTime();
  return rows
    .map((r) => ({
      id: r.id,
      status: r.status,
      fileCount: r.fileCount,
      deliveredTo: r.deliveredTo,
      sentAt: r.sentAt,
      lastDownloadedAt: r.lastDownloadedAt,
      downloadCount: r.downloadCount,
      expiresAt: r.expiresAt,
      publishedToLibrary: r.publishedToLibrary ?? false,
      expired: typeof r.expiresAt === 'string' && r.expiresAt !== '' && Date.parse(r.expiresAt) <= at,
    }))
    .sort((a, b) => {
      if (!a.sentAt || !b.sentAt) return a.sentAt ? -1 : b.sentAt ? 1 : 0;
      return a.sentAt < b.sentAt ? 1 : a.sentAt > b.sentAt ? -1 : 0;
    });
}

/** The release panel's address after a load: the requester's e-mail while the field is still empty. */
export function deliveredToAfterLoad(current: string, request: Pick<Request, 'requesterEmail'> | undefined): string {
  return current === '' && request?.requesterEmail ? request.requesterEmail : current;
}

export function newestFirst(rows: readonly AuditEvent[]): AuditEvent[] {
  return [...rows].sort((a, b) => {
    const x = a.occurredAt ?? '';
    const y = b.occurredAt ?? '';
    return x < y ? 1 : x > y ? -1 : 0;
  });
}

/** A relation of a fetched row read page after page; `fallback` names a failure without a message. */
export async function relationPages<T = WorkOrder>(
  load: ((options?: Partial<PageOptions>) => Promise<OperationResult<T[]>>) | undefined,
  fallback: string,
): Promise<T[]> {
  if (load === undefined) return [];
  const rows: T[] = [];
  let token: string | undefined;
  do {
    const res = await load(token === undefined ? { limit: 500 } : { limit: 500, nextToken: token });
    raiseOnErrors(res, fallback);
    rows.push(...(res.data ?? []));
    token = res.nextToken ?? undefined;
  } while (token !== undefined && token !== '');
  return rows;
}

/**
 * Reads the request, then its work orders, appeals, fees, releasable files, releases
 * and audit events one after the other; the first failure stops the load and what was
 * read before it is kept.
 */
export async function loadRequestPage(id: string, now: () => Date = () => new Date(), client: DataClient = dataClient()): Promise<RequestPageLoad> {
  const loaded: LoadedRequestPage = {};
  try {
    const got = await client.models.Request.get({ id });
    raiseOnErrors(got, 'request failed');
    const request = got.data as (Request & RequestRelations) | null | undefined;
    if (!request) return { id, loaded, notFound: true };
    loaded.request = request;
    loaded.workOrders = sortWorkOrders(await relationPages(request.workOrders?.bind(request), 'work orders failed'));
    const appeals = request.appeals ? await request.appeals() : { data: [] };
    raiseOnErrors(appeals, 'appeals failed');
    loaded.appeals = shapeAppeals(appeals.data ?? []);
    loaded.fees = await listAll((page) => client.models.Fee.listFeesByRequest({ requestId: id }, page));
    const files = await listAll((page) => client.models.FileNode.list({ ...page, filter: { requestId: { eq: id } }, selectionSet: FILE_FIELDS }));
    loaded.files = releasableFiles(files);
    loaded.intakeOriginals = files
      .filter(isIntakeOriginal)
      .map(({ id, name, state, size, scanState, contentType, createdAt }) => ({ id, name, state, size, scanState, contentType, createdAt }))
      .sort((a, b) => ((a.createdAt ?? '') < (b.createdAt ?? '') ? -1 : (a.createdAt ?? '') > (b.createdAt ?? '') ? 1 : 0));
    loaded.withholdingReasons = requestWithholdingReasons(files);
    const releases = await listAll((page) => client.models.ReleasePackage.listReleasesByRequest({ requestId: id }, page));
    loaded.releases = shapeReleases(releases, now());
    const events = await listAll((page) => client.models.Event.listEventsByRequest({ requestId: id }, { ...page, selectionSet: EVENT_FIELDS }));
    loaded.events = newestFirst(events);
    return { id, loaded, notFound: false };
  } catch (error) {
    return { id, loaded, notFound: false, error };
  }
}

/**
 * After a load that stopped at a failure: the sections it read, and for those it did not
 * reach, what the page showed of the same request before, so a failed reload blanks nothing.
 */
export function keepShownSections(shown: RequestPageLoad, partial: RequestPageLoad): RequestPageLoad {
  if (partial.notFound || shown.id !== partial.id) return partial;
  return { ...partial, loaded: { ...shown.loaded, ...definedSections(partial.loaded) } };
}

function definedSections(loaded: LoadedRequestPage): LoadedRequestPage {
  return Object.fromEntries(Object.entries(loaded).filter(([, v]) => v !== undefined)) as LoadedRequestPage;
}

export interface RoleGates {
  mayHold: boolean;
  mayAdvance: boolean;
  mayExportPacket: boolean;
  /** The writes of the page's cards, offered only to the roles the service lets make them. */
  mayRecordEvents: boolean;
  mayFees: boolean;
  mayRelease: boolean;
  maySendLetters: boolean;
  mayAppeal: boolean;
  /** Adding an external link as evidence (the release card's and the responder's form). */
  mayLinkEvidence: boolean;
  /** Changing a requester's staff notes (the requester profile). */
  mayEditRequesterNotes: boolean;
  /** Sending the request's own intake original to review as one of its records. */
  mayReviewIntakeOriginal: boolean;
}

const anyOf = (roles: readonly string[], allowed: readonly string[]) => roles.some((r) => allowed.includes(r));

/** The supervisor and the auditor read; of the page's writes only the supervisor's legal hold is theirs. */
export function roleGates(roles: readonly string[]): RoleGates {
  return {
    mayHold: anyOf(roles, ['rao', 'tenant-admin', 'supervisor']),
    mayAdvance: anyOf(roles, ['rao', 'intake-clerk']),
    mayExportPacket: anyOf(roles, ['appeals-officer', 'supervisor', 'rao', 'tenant-admin']),
    mayRecordEvents: anyOf(roles, ['rao', 'tenant-admin', 'intake-clerk', 'appeals-officer']),
    mayFees: anyOf(roles, ['rao', 'tenant-admin']),
    mayRelease: anyOf(roles, ['rao', 'reviewer', 'tenant-admin']),
    maySendLetters: anyOf(roles, ['rao', 'tenant-admin', 'appeals-officer']),
    mayAppeal: anyOf(roles, ['rao', 'tenant-admin', 'appeals-officer']),
    mayLinkEvidence: anyOf(roles, ['rao', 'tenant-admin', 'intake-clerk', 'dept-responder']),
    mayEditRequesterNotes: anyOf(roles, ['rao', 'intake-clerk', 'tenant-admin', 'dept-responder']),
    mayReviewIntakeOriginal: anyOf(roles, ['rao']),
  };
}

/** "YYYY-MM-DD HH:MM" in the tenant's zone; until the zone is known, the UTC text with "Z". */
export function wallTime(instant: string | null | undefined, zone: string | undefined): string {
  if (!instant) return '';
  if (zone !== undefined) {
    try {
      const { date, minutes } = instantToZonedTime(instant, zone);
      return `${date} ${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
    } catch {
      // an instant without an offset falls through to the plain form
    }
  }
  return `${instant.slice(0, 16).replace('T', ' ')}Z`;
}

/** The section bar: anchor and link text, in page order. */
export const SECTION_LINKS: readonly { anchor: string; text: string }[] = [
  { anchor: 'rd-deadline', text: 'Deadline' },
  { anchor: 'rd-tree', text: 'Departments' },
  { anchor: 'rd-clock-detail', text: 'How it was calculated' },
  { anchor: 'rd-events', text: 'Actions recorded' },
  { anchor: 'rd-audit', text: 'Activity history' },
  { anchor: 'rd-fees', text: 'Fees' },
  { anchor: 'rd-release', text: 'Release' },
  { anchor: 'rd-letter', text: 'Send a letter' },
  { anchor: 'rd-appeal', text: 'Appeal' },
  { anchor: 'rd-record', text: 'Record what happened' },
];

/** The links shown: "Departments" only when the request has work orders, the letter and record cards only to who may use them. */
export function sectionLinks(workOrderCount: number, gates?: Pick<RoleGates, 'maySendLetters' | 'mayRecordEvents'>) {
  return SECTION_LINKS.filter(
    (l) =>
      (l.anchor !== 'rd-tree' || workOrderCount > 0) &&
      (l.anchor !== 'rd-letter' || gates === undefined || gates.maySendLetters) &&
      (l.anchor !== 'rd-record' || gates === undefined || gates.mayRecordEvents),
  );
}

/** The agency's tenant record and time zone, read together: the request's clock counts on both. */
export async function loadAgencyCalendar(): Promise<{ tenant: Tenant | null; zone: string }> {
  const [tenant, zone] = await Promise.all([loadTenant(), loadTenantTimeZone()]);
  return { tenant, zone };
}

/** Places or lifts the request's legal hold. */
export async function setRequestHold(requestId: string, hold: boolean): Promise<void> {
  raiseOnErrors(await customMutations.setRequestLegalHold({ requestId, hold }), 'legal hold update failed');
}

/** Moves a routed request on to assembling its release, once every department has returned. */
export async function startAssembling(requestId: string): Promise<void> {
  raiseOnErrors(await customMutations.moveRequestStatus({ requestId, expectedStatus: 'routed', to: 'assembling' }), 'advance failed');
}
