// What the review queue reads, and its writes: one decision, a re-check, the AI hints.
import { customMutations } from '../data/customMutations';
import { dataClient, jsonRecord, listAll, listSideBySide, listByIds, raiseOnErrors, textMember, type ModelFilter, type PageOptions } from '../data/dataClient';
import type { FileNode, Request, WorkOrder } from '../data/models.generated';
import { aiConfigOf, isAiKindEnabled } from '../data/aiConfig';
import { currentUsername, loadDepartmentNames, loadMemberDirectory } from '../data/directories';
import type { MemberDirectory } from '../kit/labels';
import { loadTenant } from '../data/tenantCache';
import type { ExemptionOption } from '../letters/exemptionCatalogue';
import { loadExemptionCatalogue } from '../release/lettersData';
import { loadSessionClaims } from '../session/claims';
import { parseSearchReply, type BulkDisposition, type SearchReply } from './bulkDecisions';
import { parsePreviewTypes, previewableTypeSet, REFUSED_CONTAINER_STATES } from './fileGating';
import {
  blackOutPairs,
  correctableFiles,
  isAwaitingRedaction,
  isContainerRoot,
  isDecided,
  isQueuedForReview,
  PENDING_REVIEW,
  priorDecisionPool,
  suggestionViews,
  type BlackOutPairs,
  type FileMove,
  type ExemptionSuggestionView,
  type PiiSuggestionView,
  type PriorDecision,
  type QueueContext,
  type RequestFacts,
  type ReviewFile,
  type SuggestionRow,
} from './reviewQueue';

export const REVIEW_FILE_FIELDS = [
  'id',
  'requestId',
  'workOrderId',
  'name',
  'uploadedBy',
  'createdAt',
  'contentHash',
  'contentType',
  'size',
  'state',
  'pairedRedactedId',
  'pairedOriginalId',
  'legalHold',
  'exemptions',
  'decidedBy',
  'decidedAt',
  'parentFileId',
  'channel',
  'containerState',
  'containerError',
  'containerChildCount',
  'containerItemKind',
  'threadMetaJson',
  'piiReview',
  'legalReview',
  'containsExempt',
  'scanState',
] as const;

/** One row of the exemption catalogue as the withhold form offers it. */
export type ExemptionChoice = ExemptionOption;

/** The catalogue rows the withhold form can name: a label and a citation, each id once. */
export function offerableExemptions(catalogue: readonly ExemptionOption[]): ExemptionChoice[] {
  const seen = new Set<string>();
  return catalogue.filter((o) => {
    if (o.label === '' || o.citation === '' || seen.has(o.id)) return false;
    seen.add(o.id);
    return true;
  });
}

export interface ContainerSummary {
  root: ReviewFile;
  pendingChildren: ReviewFile[];
  childCount: number;
  reviewedCount: number;
}

export interface ReviewQueueData {
  context: QueueContext;
  pending: ReviewFile[];
  awaiting: ReviewFile[];
  containers: ContainerSummary[];
  /** Some reviewed file is ready to send out. */
  readyForRelease: boolean;
  pool: Map<string, PriorDecision[]>;
  pii: Map<string, PiiSuggestionView>;
  exemption: Map<string, ExemptionSuggestionView>;
  exemptionOptions: ExemptionChoice[];
  /** Names for the user ids in uploader and decider fields. */
  members: MemberDirectory;
  /** Undecided files inside a mailbox or archive (at any depth): file id -> container id. */
  inboxItems: Map<string, string>;
  pairs: BlackOutPairs;
  /** Finished black-outs and removed files of open requests, which a records officer may correct. */
  correctable: { copies: ReviewFile[]; removed: ReviewFile[] };
}

const byCreated = (a: ReviewFile, b: ReviewFile) => ((a.createdAt ?? '') < (b.createdAt ?? '') ? -1 : (a.createdAt ?? '') > (b.createdAt ?? '') ? 1 : 0);

/** What every review screen reads besides its files: who and what they belong to, the catalogue, the names. */
export interface ReviewBasics {
  context: QueueContext;
  exemptionOptions: ExemptionChoice[];
  members: MemberDirectory;
}

/** What the basics read whatever the files: department names, the catalogue, member names. */
export interface ReviewDirectory {
  deptNames: Map<string, string>;
  catalogue: ExemptionOption[];
  members: MemberDirectory;
}

export async function loadReviewDirectory(): Promise<ReviewDirectory> {
  const [deptNames, catalogue, members] = await Promise.all([
    loadDepartmentNames(),
    loadExemptionCatalogue(dataClient()),
    // names only: a reviewer who may not read the member list still sees the user ids
    loadMemberDirectory().catch((): MemberDirectory => new Map()),
  ]);
  return { deptNames, catalogue, members };
}

// Past this many ids, their rows are read as whole lists, their pages side by side: a few
// dozen long pages instead of hundreds of slices of 100.
const BY_ID_AT_MOST = 2_000;

const REQUEST_FACT_FIELDS = ['id', 'displayId', 'status', 'requesterName', 'substantiveResponseDue', 'initialResponseDue'] as const;
type FactRequest = Pick<Request, (typeof REQUEST_FACT_FIELDS)[number]>;

/**
 * The basics for the given files: their requests and work orders (read by id, or whole when
 * the files name thousands), the department names, the catalogue and the member names. The
 * directory may be started before the files are known.
 */
export async function loadReviewBasics(
  files: readonly Pick<ReviewFile, 'requestId' | 'workOrderId'>[],
  directory: Promise<ReviewDirectory> = loadReviewDirectory(),
  known: Pick<QueueLabels, 'requests' | 'workOrders'> = { requests: [], workOrders: [] },
): Promise<ReviewBasics> {
  const client = dataClient();
  const knownRequests = new Set(known.requests.map((r) => r.id));
  const knownOrders = new Set(known.workOrders.map((w) => w.id));
  const requestIds = [...new Set(files.map((f) => f.requestId).filter((id) => id && !knownRequests.has(id)))];
  const orderIds = [...new Set(files.map((f) => f.workOrderId).filter((id): id is string => !!id && !knownOrders.has(id)))];
  const [readRequests, readOrders, read] = await Promise.all([
    requestIds.length > BY_ID_AT_MOST
      ? listSideBySide<FactRequest>({ model: 'Request', page: (page) => client.models.Request.list({ ...page, selectionSet: REQUEST_FACT_FIELDS }) })
      : listByIds(requestIds, (ids) =>
          listAll((page) => client.models.Request.list({ ...page, filter: { id: { in: ids } }, selectionSet: REQUEST_FACT_FIELDS })),
        ),
    orderIds.length > BY_ID_AT_MOST
      ? listSideBySide<Pick<WorkOrder, 'id' | 'deptId'>>({
          model: 'WorkOrder',
          page: (page) => client.models.WorkOrder.list({ ...page, selectionSet: ['id', 'deptId'] }),
        })
      : listByIds(orderIds, (ids) => listAll((page) => client.models.WorkOrder.list({ ...page, filter: { id: { in: ids } }, selectionSet: ['id', 'deptId'] }))),
    directory,
  ]);
  return reviewBasicsOf(known.requests.concat(readRequests), known.workOrders.concat(readOrders), read);
}

/** The basics from rows already read: the requests and work orders, and the directory. */
function reviewBasicsOf(
  requests: readonly FactRequest[],
  workOrders: readonly Pick<WorkOrder, 'id' | 'deptId'>[],
  { deptNames, catalogue, members }: ReviewDirectory,
): ReviewBasics {
  const requestFacts = new Map<string, RequestFacts>();
  for (const r of requests) {
    const facts: RequestFacts = { displayId: r.displayId ?? '', status: r.status ?? '', requesterName: r.requesterName ?? '' };
    const due = r.substantiveResponseDue || r.initialResponseDue;
    if (due) facts.responseDue = due;
    requestFacts.set(r.id, facts);
  }
  const context: QueueContext = {
    requests: requestFacts,
    workOrderDept: new Map(workOrders.filter((w) => w.deptId).map((w) => [w.id, w.deptId as string])),
    deptNames,
  };
  return { context, exemptionOptions: offerableExemptions(catalogue), members };
}

/**
 * What a page of the queue's files is labelled with: their requests and work orders, and the
 * released and withheld files sharing a content hash with one of them.
 */
export interface QueueLabels {
  requests: FactRequest[];
  workOrders: Pick<WorkOrder, 'id' | 'deptId'>[];
  priorDecisions: ReviewFile[];
}

const withId = <T>(v: unknown): v is T & { id: string } => typeof v === 'object' && v !== null && typeof (v as { id?: unknown }).id === 'string';
const rowsOf = <T>(answer: Record<string, unknown>, key: string): T[] => {
  const rows = answer[key];
  return Array.isArray(rows) ? rows.filter((r): r is T => withId<T>(r)) : [];
};

type FileFilter = ModelFilter<FileNode>;

const readFiles = (filter: FileFilter): Promise<ReviewFile[]> =>
  listAll((page) => dataClient().models.FileNode.list({ ...page, filter, selectionSet: REVIEW_FILE_FIELDS })) as Promise<ReviewFile[]>;

/** Files by id, `in` slices of them side by side. */
const filesById = (ids: readonly string[]): Promise<ReviewFile[]> => listByIds(ids, (slice) => readFiles({ id: { in: slice } }));

/**
 * The earlier decisions on copies identical to the given files: the released and withheld
 * files with one of their content hashes.
 */
export async function loadPriorDecisions(files: readonly Pick<ReviewFile, 'contentHash'>[]): Promise<Map<string, PriorDecision[]>> {
  const hashes = new Set(files.map((f) => f.contentHash).filter((h): h is string => !!h));
  const fields = ['id', 'requestId', 'state', 'contentHash', 'exemptions', 'decidedBy', 'decidedAt'] as const;
  const read = (filter: FileFilter, page: PageOptions) => dataClient().models.FileNode.list({ ...page, filter, selectionSet: fields });
  const released: FileFilter = { state: { in: ['cleared', 'withheld'] } };
  if (hashes.size <= BY_ID_AT_MOST) {
    const decided = await listByIds([...hashes], (slice) => listAll((page) => read({ contentHash: { in: slice }, ...released }, page)));
    return priorDecisionPool(decided as ReviewFile[]);
  }
  // thousands of hashes: every decided file's hash, its pages side by side and without the
  // reasons list (so the service writes them straight from the store), is fewer calls; then
  // the few with a wanted hash in full, by id
  const hashed = await listSideBySide<Pick<FileNode, 'id' | 'contentHash'>>({
    model: 'FileNode',
    filter: released,
    page: (page) => dataClient().models.FileNode.list({ ...page, selectionSet: ['id', 'contentHash'] }),
  });
  const wanted = hashed.filter((f) => !!f.contentHash && hashes.has(f.contentHash)).map((f) => f.id);
  const decided = await listByIds(wanted, (slice) => listAll((page) => read({ id: { in: slice }, ...released }, page)));
  return priorDecisionPool(decided as ReviewFile[]);
}

/** Whether any reviewed file is ready to send out (released or blacked out, with no copy standing for it). */
async function anyReadyForRelease(): Promise<boolean> {
  let token: string | undefined;
  do {
    const result = await dataClient().models.FileNode.list({
      limit: 1,
      ...(token === undefined ? {} : { nextToken: token }),
      filter: { state: { in: ['cleared', 'redacted'] }, or: [{ pairedRedactedId: { eq: null } }, { pairedRedactedId: { eq: '' } }] },
      selectionSet: ['id'],
    });
    raiseOnErrors(result, 'list failed');
    if ((result.data ?? []).length > 0) return true;
    token = result.nextToken ?? undefined;
  } while (token !== undefined && token !== '');
  return false;
}

/**
 * Adds to `rows` the files the queue's rows point at that it has not read: the other half
 * of each blacked-out pair, the parents up a container item's chain, and every item of a
 * container that does not carry its own count. Rows read first keep their place.
 */
async function withLinkedFiles(rows: ReviewFile[]): Promise<ReviewFile[]> {
  const byId = new Map(rows.map((r) => [r.id, r]));
  const add = (found: readonly ReviewFile[]) => {
    for (const f of found)
      if (!byId.has(f.id)) {
        byId.set(f.id, f);
        rows.push(f);
      }
  };
  const missing = (ids: Iterable<string | null | undefined>) => [...new Set([...ids].filter((id): id is string => !!id && !byId.has(id)))];
  const uncounted = rows.filter((r) => isContainerRoot(r) && r.containerChildCount == null).map((r) => r.id);
  const [partners, children] = await Promise.all([
    filesById(missing(rows.flatMap((r) => [r.pairedOriginalId, r.pairedRedactedId]))),
    listByIds(uncounted, (slice) => readFiles({ parentFileId: { in: slice } })),
  ]);
  add(partners);
  add(children);
  // up each undecided item's chain to its container, as far as the rows read so far reach;
  // a chain is short, and the bound only guards against a loop in bad data
  for (let depth = 0; depth < 16; depth += 1) {
    const ends = new Set<string>();
    for (const f of rows) {
      if (!f.parentFileId || isDecided(f.state)) continue;
      let parentId: string | null | undefined = f.parentFileId;
      for (let up = 0; parentId && up < 16; up += 1) {
        const parent = byId.get(parentId);
        if (!parent) break;
        parentId = isContainerRoot(parent) ? undefined : parent.parentFileId;
      }
      if (parentId && !byId.has(parentId)) ends.add(parentId);
    }
    if (ends.size === 0) break;
    const found = await filesById([...ends]);
    if (found.length === 0) break;
    add(found);
  }
  return rows;
}

/** One answer of `listReviewQueueRows`, its rows made objects again. */
export interface QueueRowsAnswer {
  files: ReviewFile[];
  nextToken?: string;
  /** first page only: the files of the whole list, and where its later long pages start */
  total?: number;
  starts: string[];
  /** the requests and work orders these files are labelled with, and the earlier decisions on copies of their bytes */
  labels: QueueLabels;
}

/** The compact rows read defensively: a row is a list of values in the order of `columns`. */
export function parseQueueRows(data: unknown): QueueRowsAnswer {
  const answer = jsonRecord(data);
  const columns = Array.isArray(answer.columns) ? answer.columns.filter((c): c is string => typeof c === 'string') : [];
  const items = Array.isArray(answer.items) ? answer.items : [];
  const files = items.flatMap((values): ReviewFile[] => {
    if (!Array.isArray(values)) return [];
    const row: Record<string, unknown> = {};
    columns.forEach((c, i) => (row[c] = values[i] ?? null));
    return withId<ReviewFile>(row) ? [row] : [];
  });
  const out: QueueRowsAnswer = {
    files,
    starts: Array.isArray(answer.starts) ? answer.starts.filter((t): t is string => typeof t === 'string' && t !== '') : [],
    labels: {
      requests: rowsOf<FactRequest>(answer, 'requests'),
      workOrders: rowsOf<Pick<WorkOrder, 'id' | 'deptId'>>(answer, 'workOrders'),
      priorDecisions: rowsOf<ReviewFile>(answer, 'priorDecisions'),
    },
  };
  const next = textMember(answer, 'nextToken');
  if (next) out.nextToken = next;
  if (typeof answer.total === 'number') out.total = answer.total;
  return out;
}

// the first answer holds a screenful and the count; the rest come in long pages side by side
const FIRST_QUEUE_ROWS = 200;

/**
 * Every file of the queue, its long pages side by side from the starts its first answer
 * hands out; `onFirst` sees the first answer as soon as it is in. A failed page fails the
 * read: no file is left out silently.
 */
async function readReviewFiles(onFirst: (first: QueueRowsAnswer) => void, labels: QueueLabels): Promise<ReviewFile[]> {
  let starts: readonly string[] = [];
  return listSideBySide<ReviewFile>({
    firstRows: FIRST_QUEUE_ROWS,
    startsOf: () => starts,
    page: async (page) => {
      const result = await dataClient().queries.listReviewQueueRows(page);
      raiseOnErrors(result, 'list failed');
      const answer = parseQueueRows(result.data);
      labels.requests.push(...answer.labels.requests);
      labels.workOrders.push(...answer.labels.workOrders);
      labels.priorDecisions.push(...answer.labels.priorDecisions);
      if (page.nextToken === undefined) {
        starts = answer.starts;
        onFirst(answer);
      }
      return { data: answer.files, nextToken: answer.nextToken ?? null };
    },
  });
}

/** How far the queue's files have been read, while they are. */
export interface QueueReading {
  read: number;
  total: number;
}

/** What is read beside the files, none of it waiting on them. */
interface QueueSurroundings {
  directory: ReviewDirectory;
  someReady: boolean;
  suggestions: { pii: Map<string, PiiSuggestionView>; exemption: Map<string, ExemptionSuggestionView> };
}

/**
 * Reads the queue. `onPartial`, when given, is handed the queue built from its first
 * screenful of files (with `reading` set) as soon as that and the names it shows are in,
 * while the rest of the files are still being read.
 */
export async function loadReviewQueue(onPartial?: (partial: ReviewQueueData & { reading: QueueReading }) => void): Promise<ReviewQueueData> {
  // what does not depend on the files is read beside them
  const directory = loadReviewDirectory();
  const surroundings: Promise<QueueSurroundings> = Promise.all([directory, anyReadyForRelease(), loadOpenFileSuggestions()]).then(
    ([dir, someReady, suggestions]) => ({ directory: dir, someReady, suggestions }),
  );
  // what the files are labelled with, as each page brings it
  const labels: QueueLabels = { requests: [], workOrders: [], priorDecisions: [] };
  let finished = false;
  let shownFirst: Promise<void> = Promise.resolve();
  const files = readReviewFiles((first) => {
    if (!onPartial) return;
    // the first screenful waits on nothing but the names it shows, unless the whole list is in by then
    shownFirst = directory
      .then((dir) => {
        if (finished) return;
        const around: QueueSurroundings = { directory: dir, someReady: false, suggestions: { pii: new Map(), exemption: new Map() } };
        const basics = reviewBasicsOf(first.labels.requests, first.labels.workOrders, dir);
        const reading = { read: first.files.length, total: first.total ?? first.files.length };
        onPartial({ ...queueData(first.files, basics, first.labels.priorDecisions, around), reading });
      })
      .catch(() => undefined);
  }, labels);
  const [read, around] = await Promise.all([files, surroundings]);
  finished = true;
  await shownFirst;
  // each page came with the earlier decisions on its files' bytes; the linked files read
  // after them have theirs looked up
  const fromPages = new Set(read.map((f) => f.id));
  const rows = await withLinkedFiles(read);
  const unlabelled = rows.filter((f) => !fromPages.has(f.id) && !isDecided(f.state));
  const [basics, looked] = await Promise.all([loadReviewBasics(rows, directory, labels), loadPriorDecisions(unlabelled)]);
  const data = queueData(rows, basics, labels.priorDecisions, around);
  for (const [hash, found] of looked) {
    const have = data.pool.get(hash) ?? [];
    const fresh = found.filter((d) => !have.some((h) => h.nodeId === d.nodeId));
    if (fresh.length > 0) data.pool.set(hash, [...have, ...fresh]);
  }
  return data;
}

/** The queue's cards and sections from the files read so far and what was read beside them. */
function queueData(
  read: readonly ReviewFile[],
  { context, exemptionOptions, members }: ReviewBasics,
  priorDecisions: readonly ReviewFile[],
  around: QueueSurroundings,
): ReviewQueueData {
  const rows = read.slice().sort(byCreated);
  // one that would not unpack and was decided as a whole is done: its decision shows where the file went
  const containerRoots = rows.filter((f) => isContainerRoot(f) && !(REFUSED_CONTAINER_STATES.has(f.containerState ?? '') && isDecided(f.state)));
  const childrenOf = new Map<string, ReviewFile[]>();
  for (const f of rows)
    if (f.parentFileId) {
      const siblings = childrenOf.get(f.parentFileId);
      if (siblings) siblings.push(f);
      else childrenOf.set(f.parentFileId, [f]);
    }
  const containers: ContainerSummary[] = containerRoots.map((root) => {
    const children = childrenOf.get(root.id) ?? [];
    const pendingChildren = children.filter((f) => f.state === PENDING_REVIEW).sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const childCount = root.containerChildCount ?? children.length;
    return { root, pendingChildren, childCount, reviewedCount: Math.max(0, childCount - pendingChildren.length) };
  });
  const pairs = blackOutPairs(rows);
  return {
    context,
    pending: rows.filter((f) => isQueuedForReview(f, pairs)),
    awaiting: rows.filter(isAwaitingRedaction),
    containers,
    readyForRelease: around.someReady,
    pool: priorDecisionPool(priorDecisions),
    pii: around.suggestions.pii,
    exemption: around.suggestions.exemption,
    exemptionOptions,
    members,
    inboxItems: undecidedContainerItems(rows),
    pairs,
    correctable: correctableFiles(rows, pairs, context.requests),
  };
}

/** The open PII and exemption suggestions, one view per file (a later one replaces an earlier). */
export async function loadOpenFileSuggestions(): Promise<{ pii: Map<string, PiiSuggestionView>; exemption: Map<string, ExemptionSuggestionView> }> {
  const suggestionRows = await listAll((page) =>
    dataClient().models.Suggestion.list({
      ...page,
      filter: { state: { eq: 'open' } },
      selectionSet: ['id', 'kind', 'state', 'targetKind', 'targetId', 'contentJson', 'provenanceJson', 'createdAt'],
    }),
  );
  const ordered = suggestionRows.slice().sort((a, b) => ((a.createdAt ?? '') < (b.createdAt ?? '') ? -1 : 1));
  return suggestionViews(ordered.filter((s) => s.kind === 'pii' || s.kind === 'exemption') as SuggestionRow[]);
}

function undecidedContainerItems(rows: readonly ReviewFile[]): Map<string, string> {
  const byId = new Map(rows.map((r) => [r.id, r]));
  const out = new Map<string, string>();
  for (const f of rows) {
    if (!f.parentFileId || isDecided(f.state)) continue;
    let parent = byId.get(f.parentFileId);
    // a parent chain is short; the bound only guards against a loop in bad data
    for (let depth = 0; parent && depth < 16; depth += 1) {
      if (isContainerRoot(parent)) {
        out.set(f.id, parent.id);
        break;
      }
      parent = parent.parentFileId ? byId.get(parent.parentFileId) : undefined;
    }
  }
  return out;
}

/** Who is looking, what they may do, and what the tenant has switched on. */
// The service lets these roles tag any file waiting for review (a responder only its own department's).
const FILE_FLAG_ROLES = ['rao', 'reviewer', 'tenant-admin'] as const;

export interface ReviewViewer {
  username?: string;
  isRecordsOfficer: boolean;
  canRescan: boolean;
  /** may change a waiting file's tags: the roles whose flag rights cover every file */
  canFlag: boolean;
  piiAi: boolean;
  exemptionAi: boolean;
  previewTypes: ReadonlySet<string>;
}

export const DEFAULT_VIEWER: ReviewViewer = {
  isRecordsOfficer: false,
  canRescan: false,
  canFlag: false,
  piiAi: false,
  exemptionAi: false,
  previewTypes: previewableTypeSet(),
};

export async function loadReviewViewer(): Promise<ReviewViewer> {
  const [username, claims] = await Promise.all([currentUsername(), loadSessionClaims()]);
  const viewer: ReviewViewer = {
    ...DEFAULT_VIEWER,
    isRecordsOfficer: claims.roles.includes('rao'),
    canRescan: claims.roles.includes('reviewer') || claims.roles.includes('rao'),
    canFlag: FILE_FLAG_ROLES.some((role) => claims.roles.includes(role)),
  };
  if (username !== undefined) viewer.username = username;
  if (claims.tenantId) {
    const tenant = await loadTenant();
    const ai = aiConfigOf(tenant);
    viewer.piiAi = isAiKindEnabled(ai, 'pii');
    viewer.exemptionAi = isAiKindEnabled(ai, 'exemption');
    viewer.previewTypes = previewableTypeSet(parsePreviewTypes(tenant?.supportedPreviewTypesJson));
  }
  return viewer;
}

export interface DispositionArgs {
  exemptions?: readonly string[];
  adoptedFrom?: string;
  otherReason?: string;
}

export async function transitionFile(fileId: string, to: FileMove, extra: DispositionArgs = {}, expectedState = PENDING_REVIEW): Promise<void> {
  const args: Parameters<typeof customMutations.transitionFileNode>[0] = { fileId, expectedState, to };
  if (extra.exemptions && extra.exemptions.length > 0) args.exemptions = [...extra.exemptions];
  if (extra.adoptedFrom) args.adoptedFrom = extra.adoptedFrom;
  if (extra.otherReason) args.otherReason = extra.otherReason;
  raiseOnErrors(await customMutations.transitionFileNode(args), 'disposition failed');
}

export async function startRescan(fileId: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.rescanFile({ fileNodeId: fileId }), 'could not start rescan');
}

export async function findPersonalInfo(requestId: string, fileId: string): Promise<void> {
  raiseOnErrors(await dataClient().mutations.createPiiSuggestion({ requestId, fileId, kind: 'pii' }), 'PII detection failed');
}

export async function suggestExemptions(requestId: string, fileId: string, options: readonly ExemptionChoice[]): Promise<void> {
  const candidates = options.filter((o) => o.id && o.label && o.citation).map((o) => ({ id: o.id, label: o.label, citation: o.citation }));
  raiseOnErrors(
    await dataClient().mutations.createExemptionSuggestion({ requestId, fileId, candidatesJson: JSON.stringify(candidates), kind: 'exemption' }),
    'exemption suggestion failed',
  );
}

export async function dismissFileSuggestion(suggestionId: string): Promise<void> {
  raiseOnErrors(await customMutations.decideSuggestion({ suggestionId, decision: 'dismissed' }), 'dismiss failed');
}

/** One file of a bulk run, decided exactly as a single decision is. */
export async function bulkTransitionFile(fileId: string, to: BulkDisposition, exemptions: readonly string[]): Promise<void> {
  await transitionFile(fileId, to, exemptions.length > 0 ? { exemptions } : {});
}

/** The service's search over one request's files, its reply read defensively. */
export async function searchRequestFiles(requestId: string, term: string): Promise<SearchReply> {
  const result = await dataClient().queries.searchRequestFiles({ requestId, term });
  raiseOnErrors(result, 'Search failed');
  return parseSearchReply(result.data);
}
