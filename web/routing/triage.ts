// The triage queue and its helpers, pure: which requests still need routing, in what
// order, which departments the records inventory hints at, the AI's less-certain guesses
// and the plan of work orders for the departments ticked.
import { isTerminalWorkOrderStatus, planWorkOrders, workOrderTableStatus, type BusinessCalendar, type PlannedWorkOrder, type Ymd } from '../deadlines';
import type { DeptRecord, Request, Suggestion, WorkOrder } from '../data/models.generated';
import { countOf } from '../kit/labels';
import { parsedJson } from '../data/json';

export const AUTO_ROUTE_UNDO_MS = 25_000;
export const DEFAULT_ROUTE_THRESHOLD = 0.85;
export const MIN_HINT_WORD = 3;
const UNDATED = '9999';

export interface TriageRow {
  id: string;
  displayId: string;
  status: string;
  requesterName?: string;
  sourceText: string;
  initialResponseDue?: string;
  substantiveResponseDue?: string;
  workOrderStatuses: (string | undefined)[];
}

/** Statuses after routing: such a request has left the queue for good. */
export const PAST_ROUTING: ReadonlySet<string> = new Set(['assembling', 'responded', 'closed', 'withdrawn', 'deflected']);
const BACK_TO_TRIAGE = new Set(['bounced', 'recalled', 'expired_rerouted']);
const TAKEN_UP = new Set(['acknowledged', 'in_progress', 'returned']);

/** A routed request stays in the queue until every department has at least taken its order up. */
export function needsRouting(status: string | null | undefined, workOrderStatuses: readonly (string | null | undefined)[]): boolean {
  if (status !== null && status !== undefined && PAST_ROUTING.has(status)) return false;
  if (status !== 'routed') return true;
  if (workOrderStatuses.length === 0) return true;
  if (workOrderStatuses.some((s) => s !== null && s !== undefined && BACK_TO_TRIAGE.has(s))) return true;
  return !workOrderStatuses.every((s) => s !== null && s !== undefined && TAKEN_UP.has(s));
}

/** Requests that need routing, earliest first reply due first; undated last, ties in list order. */
export function triageQueue(
  requests: readonly Pick<Request, 'id' | 'displayId' | 'status' | 'requesterName' | 'sourceText' | 'initialResponseDue' | 'substantiveResponseDue'>[],
  workOrders: readonly Pick<WorkOrder, 'requestId' | 'status'>[],
): TriageRow[] {
  const statuses = new Map<string, (string | undefined)[]>();
  for (const wo of workOrders) {
    const list = statuses.get(wo.requestId) ?? [];
    list.push(wo.status ?? undefined);
    statuses.set(wo.requestId, list);
  }
  const rows: TriageRow[] = [];
  for (const r of requests) {
    const woStatuses = statuses.get(r.id) ?? [];
    if (!needsRouting(r.status, woStatuses)) continue;
    const row: TriageRow = {
      id: r.id,
      displayId: r.displayId ?? r.id,
      status: r.status ?? 'intake',
      sourceText: r.sourceText ?? '',
      workOrderStatuses: woStatuses,
    };
    // the name the request was logged with: phone, walk-in and paper requesters often have no profile
    const name = (r.requesterName ?? '').trim();
    if (name !== '') row.requesterName = name;
    if (r.initialResponseDue) row.initialResponseDue = r.initialResponseDue;
    if (r.substantiveResponseDue) row.substantiveResponseDue = r.substantiveResponseDue;
    rows.push(row);
  }
  return sortTriageRows(rows);
}

export function sortTriageRows<T extends Pick<TriageRow, 'initialResponseDue'>>(rows: readonly T[]): T[] {
  const key = (r: T): string => r.initialResponseDue || UNDATED;
  // Array.prototype.sort is stable, so equal dates keep the list order
  return [...rows].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

/** The one date shown as a request's deadline: final response due, else first reply due. */
export function requestDueDate(r: Pick<TriageRow, 'initialResponseDue' | 'substantiveResponseDue'>): Ymd | undefined {
  return r.substantiveResponseDue || r.initialResponseDue || undefined;
}

/**
 * Inventory hints: department id → the names of its inventory entries whose name or a
 * keyword (three characters or more) occurs in the request text.
 */
export function inventoryHints(text: string, records: readonly Pick<DeptRecord, 'deptId' | 'name' | 'keywords'>[]): Map<string, string[]> {
  const haystack = text.toLowerCase();
  const hints = new Map<string, string[]>();
  for (const rec of records) {
    const words = [rec.name.toLowerCase(), ...(rec.keywords ?? []).map((k) => (k ?? '').toLowerCase())];
    if (!words.some((w) => w.length >= MIN_HINT_WORD && haystack.includes(w))) continue;
    const list = hints.get(rec.deptId) ?? [];
    if (!list.includes(rec.name)) list.push(rec.name);
    hints.set(rec.deptId, list);
  }
  return hints;
}

export function hintTipText(names: readonly string[]): string {
  return `This department keeps records matching the request: ${names.join(', ')}.`;
}

export interface RoutingSuggestion {
  suggestionId: string;
  requestId: string;
  deptId: string;
  confidence: number;
  recordTypes: string[];
  rationale: string;
}

function asObject(raw: unknown): Record<string, unknown> | undefined {
  const value = parsedJson(raw);
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The open below-gate suggestions that name a request, a department and a confidence; most confident first. */
export function parseRoutingSuggestions(
  rows: readonly (Pick<Suggestion, 'id' | 'requestId'> & { contentJson?: unknown; provenanceJson?: unknown })[],
): RoutingSuggestion[] {
  const out: RoutingSuggestion[] = [];
  for (const row of rows) {
    const content = asObject(row.contentJson);
    if (content === undefined || !row.requestId) continue;
    const deptId = content['deptId'];
    if (typeof deptId !== 'string' || deptId === '') continue;
    const provConfidence = asObject(row.provenanceJson)?.['confidence'];
    const confidence = finite(provConfidence) ? provConfidence : content['confidence'];
    if (!finite(confidence)) continue;
    const types = content['recordTypes'];
    const rationale = content['rationale'];
    out.push({
      suggestionId: row.id,
      requestId: row.requestId,
      deptId,
      confidence,
      recordTypes: Array.isArray(types) ? types.filter((t): t is string => typeof t === 'string' && t !== '') : [],
      rationale: typeof rationale === 'string' ? rationale : '',
    });
  }
  return out.sort((a, b) => b.confidence - a.confidence);
}

export function confidencePercent(confidence: number): number {
  return Math.round(Math.min(1, Math.max(0, confidence)) * 100);
}

/** A work order still being worked: its department is not offered again on the request. */
export function isActiveWorkOrder(status: string | null | undefined): boolean {
  return status !== null && status !== undefined && !isTerminalWorkOrderStatus(workOrderTableStatus(status));
}

/** Departments with an active work order on the request, which routing leaves out. */
export function departmentsWithActiveOrders(requestId: string, workOrders: readonly Pick<WorkOrder, 'requestId' | 'deptId' | 'status'>[]): Set<string> {
  const busy = new Set<string>();
  for (const wo of workOrders) {
    if (wo.requestId === requestId && wo.deptId && isActiveWorkOrder(wo.status)) busy.add(wo.deptId);
  }
  return busy;
}

/**
 * The work orders routing would create: the ticked departments in tick order, each once,
 * numbered after the request's earlier orders for that department so a re-route reads
 * as a chase. Nothing without a due date.
 */
export function planRouting(
  row: Pick<TriageRow, 'id' | 'initialResponseDue' | 'substantiveResponseDue'>,
  tickedDeptIds: readonly string[],
  cal: BusinessCalendar,
  workOrders: readonly Pick<WorkOrder, 'requestId' | 'deptId' | 'sequence' | 'status'>[],
): PlannedWorkOrder[] {
  const due = requestDueDate(row);
  if (due === undefined || tickedDeptIds.length === 0) return [];
  const busy = departmentsWithActiveOrders(row.id, workOrders);
  const existing = workOrders.filter((wo) => wo.requestId === row.id && wo.deptId).map((wo) => ({ deptId: wo.deptId as string, sequence: wo.sequence ?? 1 }));
  return planWorkOrders({
    deptIds: tickedDeptIds.filter((d) => !busy.has(d)),
    substantiveDue: due,
    cal,
    existing,
  });
}

export interface AutoRouteAnswer {
  skipped: boolean;
  reason?: string;
  routed: unknown[];
  belowGate: unknown[];
  threshold?: number;
  routedByEventId?: string;
}

export interface AutoRouteNotice {
  requestId: string;
  routedByEventId: string;
  routedCount: number;
  belowGateCount: number;
  threshold: number;
  routedAt: number;
}

/** Reads the service's answer text; anything unreadable counts as skipped. */
export function parseAutoRouteAnswer(text: unknown): AutoRouteAnswer {
  const o = asObject(text);
  if (o === undefined) return { skipped: true, routed: [], belowGate: [] };
  const answer: AutoRouteAnswer = {
    skipped: o['skipped'] === true,
    routed: Array.isArray(o['routed']) ? o['routed'] : [],
    belowGate: Array.isArray(o['belowGate']) ? o['belowGate'] : [],
  };
  if (typeof o['reason'] === 'string') answer.reason = o['reason'];
  if (finite(o['threshold'])) answer.threshold = o['threshold'];
  if (typeof o['routedByEventId'] === 'string') answer.routedByEventId = o['routedByEventId'];
  return answer;
}

export function autoRouteNotice(requestId: string, answer: AutoRouteAnswer, now: number): AutoRouteNotice {
  return {
    requestId,
    routedByEventId: answer.routedByEventId ?? '',
    routedCount: answer.routed.length,
    belowGateCount: answer.belowGate.length,
    threshold: answer.threshold ?? DEFAULT_ROUTE_THRESHOLD,
    routedAt: now,
  };
}

/** What an automatic routing that sent nothing says: the notice shows only what was sent. */
export function autoRouteMiss(answer: AutoRouteAnswer): string | undefined {
  if (answer.routed.length > 0) return undefined;
  if (answer.belowGate.length === 0) return 'No department found for this request. Choose the departments below.';
  return `No department was sent automatically; ${countOf(answer.belowGate.length, 'less-certain guess', 'less-certain guesses')} added as suggestions for you to confirm.`;
}

/** The notice is shown only when something was routed, and only inside the undo window. */
export function isNoticeVisible(notice: AutoRouteNotice | undefined, now: number): boolean {
  return notice !== undefined && notice.routedCount >= 1 && now - notice.routedAt < AUTO_ROUTE_UNDO_MS;
}

/** The request's text as the routing form shows it: one paragraph per blank-line-separated block,
 *  single line breaks kept inside; nothing when it is empty. */
export function requestParagraphs(text: string | null | undefined): string[] {
  return (text ?? '')
    .replace(/\r\n?/g, '\n')
    .split(/\n[ \t]*\n+/)
    .map((block) => block.trim())
    .filter((block) => block !== '');
}
