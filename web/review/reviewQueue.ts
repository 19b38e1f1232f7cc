// The review queue's pure parts: which files wait and where, their kinds, the
// filter / search / sort pipeline, the queue's own deadline tone, earlier decisions on
// identical copies, and the AI suggestion views read back from their rows.
import type { FileNode, Suggestion } from '../data/models.generated';
import { jsonRecord } from '../data/dataClient';
import { REQUEST_STATUS_ORDER, REQUEST_STATUS_LABELS } from '../kit/labels';
import { REFUSED_CONTAINER_STATES } from './fileGating';

export const PENDING_REVIEW = 'internal_pending_review';

export type ReviewFile = Pick<
  FileNode,
  | 'id'
  | 'requestId'
  | 'workOrderId'
  | 'name'
  | 'uploadedBy'
  | 'createdAt'
  | 'contentHash'
  | 'contentType'
  | 'size'
  | 'state'
  | 'pairedRedactedId'
  | 'pairedOriginalId'
  | 'legalHold'
  | 'exemptions'
  | 'decidedBy'
  | 'decidedAt'
  | 'parentFileId'
  | 'channel'
  | 'containerState'
  | 'containerError'
  | 'containerChildCount'
  | 'containerItemKind'
  | 'threadMetaJson'
  | 'piiReview'
  | 'legalReview'
  | 'containsExempt'
  | 'scanState'
>;

export interface RequestFacts {
  displayId: string;
  status: string;
  requesterName: string;
  responseDue?: string;
}

export type DocumentType = 'pdf' | 'image' | 'email' | 'office' | 'text' | 'archive' | 'other';
export const DOCUMENT_TYPES: readonly DocumentType[] = ['pdf', 'image', 'email', 'office', 'text', 'archive', 'other'];
export const DOCUMENT_TYPE_LABELS: Record<DocumentType, string> = {
  pdf: 'PDF',
  image: 'Image',
  email: 'Email',
  office: 'Office document',
  text: 'Text',
  archive: 'Archive',
  other: 'Other',
};

export type RedactionKind = 'video' | 'pdf' | 'image' | 'office' | 'email' | 'external';
export type BadgeTone = 'cleared' | 'redaction' | 'withheld' | 'discarded' | 'pending';
export type Disposition = 'cleared' | 'needs_redaction' | 'withheld' | 'discarded';
/**
 * Every move a review screen asks of a file: the decisions, sending a file back to review
 * (or restoring a removed one), and keeping a blacked-out copy (`redacted` on the copy,
 * `locked_internal` on its original).
 */
export type FileMove = Disposition | typeof PENDING_REVIEW | 'redacted' | 'locked_internal';
export type BulkDisposition = Exclude<Disposition, 'discarded'>;
export const BULK_DISPOSITIONS: readonly BulkDisposition[] = ['cleared', 'needs_redaction', 'withheld'];

/** The states a reviewer's decision leaves a file in. */
export const DECIDED_STATES = ['cleared', 'needs_redaction', 'locked_internal', 'redacted', 'withheld', 'discarded'] as const;
const DECIDED = new Set<string>(DECIDED_STATES);
export const isDecided = (state: string | null | undefined): boolean => DECIDED.has(state ?? '');
export const isAwaitingRedaction = (f: Pick<ReviewFile, 'state' | 'pairedRedactedId'>): boolean => f.state === 'needs_redaction' && !f.pairedRedactedId;
export const isContainerRoot = (f: Pick<ReviewFile, 'parentFileId' | 'channel' | 'containerState'>): boolean =>
  !f.parentFileId && (f.channel === 'container' || (!!f.containerState && f.containerState !== 'not-a-container'));

/**
 * The e-mail or letter that made the request, kept with it: no record of the request (it
 * waits in no queue) until a records officer sends it to review, which the service marks
 * by dropping its channel.
 */
export const isIntakeOriginal = (f: Pick<FileNode, 'channel' | 'workOrderId' | 'parentFileId'>): boolean =>
  f.channel === 'email' && !f.workOrderId && !f.parentFileId;

type ReasonFile = Pick<FileNode, 'id' | 'state' | 'exemptions' | 'pairedRedactedId' | 'pairedOriginalId'>;
const reasonIds = (f: Pick<FileNode, 'exemptions'> | undefined): string[] =>
  (f?.exemptions ?? []).filter((x): x is string => typeof x === 'string' && x !== '');

/**
 * The legal reasons a file was kept back for, each once: its own (kept private, or the boxes
 * of a blacked-out copy), and for an original its standing copy's.
 */
export function fileWithholdingReasons(file: ReasonFile, files: readonly ReasonFile[]): string[] {
  const copy = file.pairedRedactedId ? files.find((f) => f.id === file.pairedRedactedId && f.pairedOriginalId === file.id) : undefined;
  const standing = copy !== undefined && copy.state !== 'discarded' ? copy : undefined;
  return [...new Set([...reasonIds(file), ...reasonIds(standing)])];
}

/** Every reason a request's files were kept private or blacked out for, each once, in file order. */
export function requestWithholdingReasons(files: readonly ReasonFile[]): string[] {
  const kept = files.filter((f) => f.state === 'withheld' || f.state === 'redacted' || f.state === 'locked_internal');
  return [...new Set(kept.flatMap((f) => fileWithholdingReasons(f, files)))];
}

/** A mailbox or archive the service would not unpack, waiting to be decided as one file. */
export const isRefusedContainer = (f: Pick<ReviewFile, 'parentFileId' | 'channel' | 'containerState' | 'state'>): boolean =>
  isContainerRoot(f) && REFUSED_CONTAINER_STATES.has(f.containerState ?? '') && !isDecided(f.state);

/** Blacked-out copies and their originals, paired both ways (a discarded copy stands for nothing). */
export interface BlackOutPairs {
  /** original id -> the copy that stands for it */
  copyOf: ReadonlyMap<string, ReviewFile>;
  /** copy id -> its original */
  originalOf: ReadonlyMap<string, ReviewFile>;
}

export function blackOutPairs(rows: readonly ReviewFile[]): BlackOutPairs {
  const byId = new Map(rows.map((r) => [r.id, r]));
  const copyOf = new Map<string, ReviewFile>();
  const originalOf = new Map<string, ReviewFile>();
  for (const copy of rows) {
    const original = copy.pairedOriginalId ? byId.get(copy.pairedOriginalId) : undefined;
    if (!original || original.pairedRedactedId !== copy.id || copy.state === 'discarded') continue;
    copyOf.set(original.id, copy);
    originalOf.set(copy.id, original);
  }
  return { copyOf, originalOf };
}

/**
 * Files that wait for a decision in the queue itself: pending, neither a container nor
 * inside one, and not a blacked-out copy still waiting for its bytes (a paired copy that
 * an appeal reopened waits like any file).
 */
export const isQueuedForReview = (f: ReviewFile, pairs: BlackOutPairs): boolean =>
  f.state === PENDING_REVIEW && !isContainerRoot(f) && !f.parentFileId && !isIntakeOriginal(f) && (!f.pairedOriginalId || pairs.originalOf.has(f.id));

const OPEN_REQUEST = new Set(['intake', 'routed', 'assembling', 'responded']);

/** What a records officer may still correct on open requests: finished black-outs and removed files. */
export function correctableFiles(
  rows: readonly ReviewFile[],
  pairs: BlackOutPairs,
  requests: ReadonlyMap<string, RequestFacts>,
): { copies: ReviewFile[]; removed: ReviewFile[] } {
  const open = (f: ReviewFile) => OPEN_REQUEST.has(requests.get(f.requestId)?.status ?? '');
  const copies = rows.filter((f) => f.state === 'redacted' && pairs.originalOf.get(f.id)?.state === 'locked_internal' && open(f));
  const removed = rows.filter((f) => f.state === 'discarded' && !f.pairedOriginalId && open(f));
  return { copies, removed };
}

export function fileDecisionBadge(state: string | null | undefined): { label: string; tone: BadgeTone } {
  switch (state) {
    case 'cleared':
      return { label: 'OK to release', tone: 'cleared' };
    case 'needs_redaction':
      return { label: 'Needs blacking out', tone: 'redaction' };
    case 'locked_internal':
    case 'redacted':
      return { label: 'Blacked out', tone: 'redaction' };
    case 'withheld':
      return { label: 'Kept private', tone: 'withheld' };
    case 'discarded':
      return { label: 'Removed', tone: 'discarded' };
    default:
      return { label: 'Not reviewed', tone: 'pending' };
  }
}

export const DISPOSITION_LABELS: Record<BulkDisposition, string> = {
  cleared: 'OK to release',
  needs_redaction: 'Black out parts first',
  withheld: "Keep private — don't release",
};

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 || dot === name.length - 1 ? '' : name.slice(dot + 1).toLowerCase();
}

export function documentTypeOf(f: Pick<ReviewFile, 'name' | 'contentType' | 'containerItemKind'>): DocumentType {
  const type = (f.contentType ?? '').toLowerCase();
  const ext = extensionOf(f.name ?? '');
  const extIn = (...list: string[]) => list.includes(ext);
  if (f.containerItemKind === 'message') return 'email';
  if (type === 'application/pdf' || ext === 'pdf') return 'pdf';
  if (type.startsWith('image/') || extIn('png', 'jpg', 'jpeg', 'gif', 'tif', 'tiff', 'bmp', 'webp')) return 'image';
  if (type === 'message/rfc822' || type === 'application/vnd.ms-outlook' || extIn('eml', 'msg')) return 'email';
  if (
    ['officedocument', 'msword', 'ms-excel', 'ms-powerpoint', 'opendocument'].some((w) => type.includes(w)) ||
    extIn('doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'odt', 'ods', 'odp')
  )
    return 'office';
  if (type.startsWith('text/') || extIn('txt', 'csv')) return 'text';
  if (['zip', 'x-tar', 'gzip', 'x-7z', 'mbox', 'vnd.ms-outlook'].some((w) => type.includes(w)) || extIn('zip', 'tar', 'gz', '7z', 'rar', 'pst', 'mbox'))
    return 'archive';
  return 'other';
}

const VIDEO_EXTENSIONS = [
  '.mp4',
  '.m4v',
  '.mov',
  '.qt',
  '.avi',
  '.wmv',
  '.flv',
  '.mkv',
  '.webm',
  '.mpeg',
  '.mpg',
  '.m2ts',
  '.mts',
  '.ts',
  '.3gp',
  '.3g2',
  '.ogv',
  '.vob',
  '.mxf',
];

export function isVideoFile(f: Pick<ReviewFile, 'name' | 'contentType'>): boolean {
  const name = (f.name ?? '').toLowerCase();
  return (f.contentType ?? '').toLowerCase().startsWith('video/') || VIDEO_EXTENSIONS.some((e) => name.endsWith(e));
}

export function redactionKindOf(f: Pick<ReviewFile, 'name' | 'contentType' | 'containerItemKind'>): RedactionKind {
  const type = (f.contentType ?? '').toLowerCase();
  const name = (f.name ?? '').toLowerCase();
  const ends = (...list: string[]) => list.some((e) => name.endsWith(e));
  if (isVideoFile(f)) return 'video';
  if (type.includes('pdf') || ends('.pdf')) return 'pdf';
  if (type.startsWith('image/') || ends('.jpg', '.jpeg', '.png', '.gif', '.bmp', '.webp', '.tif', '.tiff')) return 'image';
  if (type.includes('officedocument') || ends('.docx', '.xlsx', '.pptx')) return 'office';
  if (f.containerItemKind === 'message' || (f.containerItemKind !== 'attachment' && (type.startsWith('text/') || ends('.txt')))) return 'email';
  return 'external';
}

/** What a department key and label are for a row: its work order's department, else the main request. */
export interface DeptLookup {
  workOrderDept: ReadonlyMap<string, string>; // work order id -> department id
  deptNames: ReadonlyMap<string, string>;
}

export function deptKeyOf(f: Pick<ReviewFile, 'workOrderId'>, lookup: DeptLookup): string {
  if (!f.workOrderId) return 'main';
  return lookup.workOrderDept.get(f.workOrderId) ?? 'main';
}

export function deptLabelOf(f: Pick<ReviewFile, 'workOrderId'>, lookup: DeptLookup): string {
  if (!f.workOrderId) return 'Main request';
  const dept = lookup.workOrderDept.get(f.workOrderId);
  return dept === undefined ? '—' : (lookup.deptNames.get(dept) ?? '—');
}

export type SortKey = 'received' | 'deadline' | 'department';
export interface QueueSort {
  key: SortKey;
  dir: 'asc' | 'desc';
}
export interface QueueFilter {
  status: string;
  requestId: string;
  docType: string;
  dept: string;
}
export const DEFAULT_SORT: QueueSort = { key: 'received', dir: 'asc' };
export const DEFAULT_FILTER: QueueFilter = { status: 'all', requestId: 'all', docType: 'all', dept: 'all' };

export function nextSort(current: QueueSort, key: SortKey): QueueSort {
  return current.key === key ? { key, dir: current.dir === 'asc' ? 'desc' : 'asc' } : { key, dir: 'asc' };
}

export interface QueueContext extends DeptLookup {
  requests: ReadonlyMap<string, RequestFacts>;
}

export function queueRows(rows: readonly ReviewFile[], filter: QueueFilter, query: string, sort: QueueSort, ctx: QueueContext): ReviewFile[] {
  const words = query
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== '');
  const passed = rows.filter((r) => {
    const req = ctx.requests.get(r.requestId);
    if (filter.requestId !== 'all' && r.requestId !== filter.requestId) return false;
    if (filter.dept !== 'all' && deptKeyOf(r, ctx) !== filter.dept) return false;
    if (filter.docType !== 'all' && documentTypeOf(r) !== filter.docType) return false;
    if (filter.status !== 'all' && req?.status !== filter.status) return false;
    if (words.length === 0) return true;
    const hay = [r.name ?? '', req?.displayId || r.requestId, req?.requesterName ?? '', r.uploadedBy ?? ''].join(' ').toLowerCase();
    return words.every((w) => hay.includes(w));
  });
  const sign = sort.dir === 'desc' ? -1 : 1;
  const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  const indexed = passed.map((row, i) => ({ row, i }));
  indexed.sort((x, y) => {
    let c: number;
    if (sort.key === 'received') c = sign * cmp(x.row.createdAt ?? '', y.row.createdAt ?? '');
    else if (sort.key === 'department') c = sign * cmp(deptLabelOf(x.row, ctx), deptLabelOf(y.row, ctx));
    else {
      const a = ctx.requests.get(x.row.requestId)?.responseDue ?? '';
      const b = ctx.requests.get(y.row.requestId)?.responseDue ?? '';
      // rows without a due date go last in both directions
      if (a === '' || b === '') c = a === b ? 0 : a === '' ? 1 : -1;
      else c = sign * cmp(a, b);
    }
    return c !== 0 ? c : x.i - y.i;
  });
  return indexed.map((e) => e.row);
}

export interface FilterChoice {
  value: string;
  label: string;
}
export interface FilterChoices {
  status: FilterChoice[];
  request: FilterChoice[];
  type: FilterChoice[];
  dept: FilterChoice[];
}

export function filterChoices(rows: readonly ReviewFile[], ctx: QueueContext): FilterChoices {
  const statuses = new Set<string>();
  const requests = new Map<string, string>();
  const types = new Set<DocumentType>();
  const depts = new Map<string, string>();
  for (const r of rows) {
    const req = ctx.requests.get(r.requestId);
    if (req?.status) statuses.add(req.status);
    requests.set(r.requestId, req?.displayId || r.requestId);
    types.add(documentTypeOf(r));
    const key = deptKeyOf(r, ctx);
    if (!depts.has(key)) depts.set(key, deptLabelOf(r, ctx));
  }
  const byLabel = (a: FilterChoice, b: FilterChoice) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0);
  return {
    status: REQUEST_STATUS_ORDER.filter((s) => statuses.has(s)).map((s) => ({ value: s, label: REQUEST_STATUS_LABELS[s] ?? s })),
    request: [...requests].map(([value, label]) => ({ value, label })).sort(byLabel),
    type: DOCUMENT_TYPES.filter((t) => types.has(t)).map((t) => ({ value: t, label: DOCUMENT_TYPE_LABELS[t] })),
    dept: [...depts].map(([value, label]) => ({ value, label })).sort(byLabel),
  };
}

export type DeadlineTone = 'over' | 'warn' | 'ok';

/** The queue's own tone: whole days from `today` (YYYY-MM-DD) to the due date. */
export function queueDeadlineTone(responseDue: string | undefined, today: string): DeadlineTone | undefined {
  if (!responseDue) return undefined;
  const due = Date.parse(`${responseDue.slice(0, 10)}T00:00:00Z`);
  const from = Date.parse(`${today}T00:00:00Z`);
  if (Number.isNaN(due) || Number.isNaN(from)) return undefined;
  const days = Math.round((due - from) / 86_400_000);
  return days < 0 ? 'over' : days <= 3 ? 'warn' : 'ok';
}

export interface PriorDecision {
  nodeId: string;
  requestId: string;
  state: 'cleared' | 'withheld';
  exemptions: string[];
  decidedBy: string;
  decidedAt?: string;
}

export function priorDecisionPool(files: readonly ReviewFile[]): Map<string, PriorDecision[]> {
  const pool = new Map<string, PriorDecision[]>();
  for (const f of files) {
    if (!f.contentHash || (f.state !== 'cleared' && f.state !== 'withheld')) continue;
    const entry: PriorDecision = {
      nodeId: f.id,
      requestId: f.requestId,
      state: f.state,
      exemptions: (f.exemptions ?? []).filter((e): e is string => typeof e === 'string'),
      decidedBy: f.decidedBy || '—',
    };
    if (f.decidedAt) entry.decidedAt = f.decidedAt;
    pool.set(f.contentHash, [...(pool.get(f.contentHash) ?? []), entry]);
  }
  return pool;
}

export type PriorView = { kind: 'none' } | { kind: 'conflict'; entries: PriorDecision[] } | { kind: 'single'; entry: PriorDecision; reusable: boolean };

export const priorStateWord = (state: PriorDecision['state']): string => (state === 'cleared' ? 'released' : 'kept private');

export function priorDecisionsFor(row: Pick<ReviewFile, 'contentHash' | 'requestId'>, pool: ReadonlyMap<string, readonly PriorDecision[]>): PriorView {
  if (!row.contentHash) return { kind: 'none' };
  const entries = (pool.get(row.contentHash) ?? [])
    .filter((e) => e.requestId !== row.requestId)
    .slice()
    .sort((a, b) => ((a.decidedAt ?? '') < (b.decidedAt ?? '') ? 1 : (a.decidedAt ?? '') > (b.decidedAt ?? '') ? -1 : 0));
  if (entries.length === 0) return { kind: 'none' };
  if (new Set(entries.map((e) => e.state)).size > 1) return { kind: 'conflict', entries };
  const entry = entries[0]!;
  return { kind: 'single', entry, reusable: entry.state === 'cleared' || entry.exemptions.length > 0 };
}

export interface PiiDetectionView {
  category: string;
  snippet: string;
  locator: string | null;
  confidence: number | null;
}
export interface PiiSuggestionView {
  id: string;
  fileId: string;
  detections: PiiDetectionView[];
  disclaimer: string;
  modelId: string | null;
  promptVersion: string | null;
}
export interface ExemptionHintView {
  id: string;
  citation: string;
  label: string;
  reasoning: string;
}
export interface ExemptionSuggestionView {
  id: string;
  fileId: string;
  exemptions: ExemptionHintView[];
  disclaimer: string;
  modelId: string | null;
  promptVersion: string | null;
}

export type SuggestionRow = Pick<Suggestion, 'id' | 'kind' | 'state' | 'targetKind' | 'targetId' | 'contentJson' | 'provenanceJson'>;

const str = (v: unknown): string => (typeof v === 'string' ? v : '');
const strOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const numOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const records = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e)) : [];

/** One view per file and kind; a later suggestion replaces an earlier one. */
export function suggestionViews(rows: readonly SuggestionRow[]): {
  pii: Map<string, PiiSuggestionView>;
  exemption: Map<string, ExemptionSuggestionView>;
} {
  const pii = new Map<string, PiiSuggestionView>();
  const exemption = new Map<string, ExemptionSuggestionView>();
  for (const row of rows) {
    if (row.state !== 'open' || row.targetKind !== 'fileNode' || !row.targetId) continue;
    const content = jsonRecord(row.contentJson);
    const provenance = jsonRecord(row.provenanceJson);
    const common = {
      id: row.id,
      fileId: row.targetId,
      disclaimer: str(content.disclaimer),
      modelId: strOrNull(provenance.modelId),
      promptVersion: strOrNull(provenance.promptVersion),
    };
    if (row.kind === 'pii') {
      const detections = records(content.detections)
        .filter((d) => typeof d.category === 'string' && d.category !== '')
        .map((d) => ({ category: d.category as string, snippet: str(d.snippet), locator: strOrNull(d.locator), confidence: numOrNull(d.confidence) }));
      pii.set(row.targetId, { ...common, detections });
    } else if (row.kind === 'exemption') {
      const hints = records(content.exemptions)
        .filter((e) => typeof e.id === 'string' && e.id !== '')
        .map((e) => ({ id: e.id as string, citation: str(e.citation), label: str(e.label), reasoning: str(e.reasoning) }));
      exemption.set(row.targetId, { ...common, exemptions: hints });
    }
  }
  return { pii, exemption };
}
