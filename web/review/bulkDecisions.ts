// One disposition applied to many files: which of them can take it, deciding them one
// after another, and the sentences that report it. The per-request search reply is read
// here too, trusting nothing beyond the fields it names.
import { DISPOSITION_LABELS, PENDING_REVIEW, type BulkDisposition, type ReviewFile } from './reviewQueue';

export type { BulkDisposition };

export type SkipReason = 'not_pending' | 'scan_pending' | 'scan_infected' | 'scan_error';
/** The order skip reasons are reported in. */
export const SKIP_REASONS: readonly SkipReason[] = ['not_pending', 'scan_pending', 'scan_infected', 'scan_error'];
export const SKIP_REASON_TEXT: Record<SkipReason, string> = {
  not_pending: 'already decided',
  scan_pending: 'still being scanned for viruses',
  scan_infected: 'failed the virus scan',
  scan_error: "the virus scan didn't finish",
};

export type BulkRow = Pick<ReviewFile, 'id' | 'name' | 'state' | 'scanState'>;

export interface SkippedRow<R extends BulkRow = BulkRow> {
  row: R;
  reason: SkipReason;
}

export interface BulkEligibility<R extends BulkRow = BulkRow> {
  eligible: R[];
  skipped: SkippedRow<R>[];
}

function skipReason(row: BulkRow, disposition: BulkDisposition): SkipReason | undefined {
  if (row.state !== PENDING_REVIEW) return 'not_pending';
  // only clearing waits for the virus check; a black-out or a withholding releases nothing
  if (disposition !== 'cleared') return undefined;
  if (row.scanState === 'infected') return 'scan_infected';
  if (row.scanState === 'error') return 'scan_error';
  if (row.scanState !== 'clean' && row.scanState !== 'skipped') return 'scan_pending';
  return undefined;
}

export function bulkEligibility<R extends BulkRow>(rows: readonly R[], disposition: BulkDisposition): BulkEligibility<R> {
  const out: BulkEligibility<R> = { eligible: [], skipped: [] };
  for (const row of rows) {
    const reason = skipReason(row, disposition);
    if (reason === undefined) out.eligible.push(row);
    else out.skipped.push({ row, reason });
  }
  return out;
}

export interface BulkResult<R extends BulkRow = BulkRow> {
  applied: R[];
  skipped: SkippedRow<R>[];
  failed: { row: R; message: string }[];
}

/** One file's decision, exactly as a single decision sends it. */
export type DecideFile = (fileId: string, to: BulkDisposition, exemptions: readonly string[]) => Promise<void>;

const messageOf = (failure: unknown): string => (failure instanceof Error ? failure.message : String(failure));

/** Decides the eligible rows strictly one after another; a failing file is recorded and the run goes on. */
export async function applyBulkDisposition<R extends BulkRow>(
  rows: readonly R[],
  disposition: BulkDisposition,
  exemptionIds: readonly string[],
  decide: DecideFile,
  onProgress?: (done: number, total: number) => void,
): Promise<BulkResult<R>> {
  const { eligible, skipped } = bulkEligibility(rows, disposition);
  const result: BulkResult<R> = { applied: [], skipped, failed: [] };
  const exemptions = disposition === 'withheld' ? exemptionIds : [];
  for (const [i, row] of eligible.entries()) {
    onProgress?.(i, eligible.length);
    try {
      await decide(row.id, disposition, exemptions);
      result.applied.push(row);
    } catch (failure) {
      result.failed.push({ row, message: messageOf(failure) });
    }
  }
  onProgress?.(eligible.length, eligible.length);
  return result;
}

/** "<count> <reason text>" per reason present, in the reporting order, joined by "; ". */
export function skipCounts(skipped: readonly SkippedRow[]): string {
  return SKIP_REASONS.map((reason) => [reason, skipped.filter((s) => s.reason === reason).length] as const)
    .filter(([, n]) => n > 0)
    .map(([reason, n]) => `${n} ${SKIP_REASON_TEXT[reason]}`)
    .join('; ');
}

export function bulkSummary(result: BulkResult, disposition: BulkDisposition): string {
  const parts: string[] = [];
  const n = result.applied.length;
  if (n > 0) parts.push(`${n} ${n === 1 ? 'file' : 'files'} set to “${DISPOSITION_LABELS[disposition].toLowerCase()}”`);
  if (result.skipped.length > 0) parts.push(`${result.skipped.length} skipped (${skipCounts(result.skipped)})`);
  if (result.failed.length > 0) parts.push(`${result.failed.length} couldn't be changed (try again or decide individually)`);
  return parts.length === 0 ? 'Nothing to do — no files were selected.' : parts.join(' · ');
}

/** The confirmation line: what is applied to how many of the selection, and what is skipped. */
export function bulkConfirmation(disposition: BulkDisposition, selected: number, eligibility: BulkEligibility): string {
  const head = `${DISPOSITION_LABELS[disposition]} — applying to ${eligibility.eligible.length} of ${selected} selected`;
  if (eligibility.skipped.length === 0) return head;
  const skips = SKIP_REASONS.map((reason) => [reason, eligibility.skipped.filter((s) => s.reason === reason).length] as const)
    .filter(([, count]) => count > 0)
    .map(([reason, count]) => `${count} skipped (${SKIP_REASON_TEXT[reason]})`)
    .join('; ');
  return `${head} · ${skips}`;
}

export interface SearchSnippet {
  text: string;
  matchStart: number;
  matchLength: number;
}

export interface SearchHit {
  fileId: string;
  fileName: string;
  matchCount: number;
  snippets: SearchSnippet[];
}

export type SearchRefusal = 'no-request' | 'bad-term';

export interface SearchReply {
  ok: boolean;
  hits: SearchHit[];
  scanned: number;
  /** Files of the request with no text to search (pictures not yet read, kinds whose text is not kept). */
  unsearchable: number;
  reason?: SearchRefusal;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const count = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

function snippetOf(v: unknown): SearchSnippet | undefined {
  if (!isRecord(v) || typeof v.text !== 'string' || v.text === '') return undefined;
  return { text: v.text, matchStart: count(v.matchStart), matchLength: count(v.matchLength) };
}

function hitOf(v: unknown): SearchHit | undefined {
  if (!isRecord(v) || typeof v.fileId !== 'string' || v.fileId === '') return undefined;
  const snippets = Array.isArray(v.snippets) ? v.snippets.map(snippetOf).filter((s): s is SearchSnippet => s !== undefined) : [];
  return { fileId: v.fileId, fileName: typeof v.fileName === 'string' ? v.fileName : '', matchCount: count(v.matchCount), snippets };
}

/** The service's reply, as JSON text or an object; anything unreadable is a reply that is not ok. */
export function parseSearchReply(data: unknown): SearchReply {
  let value: unknown = data;
  if (typeof data === 'string') {
    try {
      value = JSON.parse(data);
    } catch {
      value = undefined;
    }
  }
  if (!isRecord(value)) return { ok: false, hits: [], scanned: 0, unsearchable: 0 };
  const reply: SearchReply = {
    ok: value.ok === true,
    hits: Array.isArray(value.hits) ? value.hits.map(hitOf).filter((h): h is SearchHit => h !== undefined) : [],
    scanned: count(value.scanned),
    unsearchable: count(value.unsearchable),
  };
  if (value.reason === 'no-request' || value.reason === 'bad-term') reply.reason = value.reason;
  return reply;
}

/** A snippet cut into the text before, the highlighted span and the text after (the span kept inside the text). */
export function snippetParts(s: SearchSnippet): { before: string; match: string; after: string } {
  const start = Math.min(s.matchStart, s.text.length);
  const end = Math.min(start + s.matchLength, s.text.length);
  return { before: s.text.slice(0, start), match: s.text.slice(start, end), after: s.text.slice(end) };
}

/** Searches need a request and a trimmed term of at least two characters. */
export const searchable = (requestId: string, term: string): boolean => requestId !== '' && term.trim().length >= 2;
