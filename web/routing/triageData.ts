// What the triage page reads, and the writes of its actions in their order. Each write
// stops at its first failure; what was created before it stays (the page retries the rest).
import { customMutations, type CustomMutations } from '../data/customMutations';
import { dataClient, listAll, raiseOnErrors } from '../data/dataClient';
import { listCompactRows } from '../data/requestRows';
import { aiConfigOf, isAiKindEnabled } from '../data/aiConfig';
import { loadTenant, tenantBusinessCalendar } from '../data/tenantCache';
import type { Department, DeptRecord, Request, Suggestion, WorkOrder } from '../data/models.generated';
import { checkTransition, type BusinessCalendar, type PlannedWorkOrder } from '../deadlines';
import { errorMessageOf, UserFacingError } from '../kit/errors';
import { andList } from '../kit/labels';
import { serializeReturnSpec, splitReturnList } from './whatToReturn';
import { parseAutoRouteAnswer, parseRoutingSuggestions, planRouting, type AutoRouteAnswer, type RoutingSuggestion, type TriageRow } from './triage';
import { requireTenantId } from '../session/sessionTenant';

export type TriageWorkOrder = Pick<WorkOrder, 'requestId' | 'deptId' | 'sequence' | 'status'>;
export type TriageRequest = Pick<Request, 'id' | 'displayId' | 'status' | 'requesterName' | 'sourceText' | 'initialResponseDue' | 'substantiveResponseDue'>;
// a request still to be routed as the service answers it: with its work orders, the
// department and sequence too, so a re-route is numbered after the earlier orders (the
// service leaves out the requests past routing and those every department has taken up)
type TriageAnswer = TriageRequest & { workOrders?: Omit<TriageWorkOrder, 'requestId'>[] };
export type TriageDepartment = Pick<Department, 'id' | 'name' | 'slug'>;

export interface TriageData {
  requests: TriageRequest[];
  departments: TriageDepartment[];
  records: Pick<DeptRecord, 'deptId' | 'name' | 'keywords'>[];
  suggestions: RoutingSuggestion[];
  workOrders: TriageWorkOrder[];
  calendar: BusinessCalendar;
  aiRouting: boolean;
}

export async function loadTriage(): Promise<TriageData> {
  const client = dataClient();
  const [answers, departments, records, suggestionRows, tenant] = await Promise.all([
    // in long pages side by side, in list order: the queue keeps it between requests due the same day
    listCompactRows<TriageAnswer>('listTriageRows'),
    listAll((page) => client.models.Department.list({ ...page, selectionSet: ['id', 'name', 'slug'] })),
    listAll((page) => client.models.DeptRecord.list({ ...page, selectionSet: ['deptId', 'name', 'keywords'] })),
    listAll((page) =>
      client.models.Suggestion.list({
        ...page,
        filter: { kind: { eq: 'routing-below-gate' }, state: { eq: 'open' } },
        selectionSet: ['id', 'requestId', 'contentJson', 'provenanceJson'],
      }),
    ),
    loadTenant(),
  ]);
  const requests: TriageRequest[] = [];
  const workOrders: TriageWorkOrder[] = [];
  for (const { workOrders: orders, ...request } of answers) {
    requests.push(request);
    for (const order of orders ?? []) workOrders.push({ ...order, requestId: request.id });
  }
  return {
    requests,
    departments,
    records,
    suggestions: parseRoutingSuggestions(suggestionRows as Pick<Suggestion, 'id' | 'requestId' | 'contentJson' | 'provenanceJson'>[]),
    workOrders,
    calendar: tenantBusinessCalendar(tenant),
    aiRouting: isAiKindEnabled(aiConfigOf(tenant), 'routing'),
  };
}

/** What one department's form asks for, as typed. */
export interface ReturnForm {
  instructions: string;
  recordTypes: string;
  from: string;
  to: string;
  formats: string;
  exclusions: string;
}

export const EMPTY_RETURN_FORM: ReturnForm = Object.freeze({
  instructions: '',
  recordTypes: '',
  from: '',
  to: '',
  formats: '',
  exclusions: '',
});

/** The `routeRequest` arguments of one planned order and its form. */
export function routeArgs(requestId: string, planned: PlannedWorkOrder, form: ReturnForm) {
  const instructions = form.instructions.trim();
  const wanted = serializeReturnSpec(
    {
      recordTypes: splitReturnList(form.recordTypes),
      formats: splitReturnList(form.formats),
      dateRange: { from: form.from.trim(), to: form.to.trim() },
      exclusions: form.exclusions.trim(),
    },
    instructions,
  );
  return {
    requestId,
    deptId: planned.deptId,
    sequence: planned.sequence,
    internalDue: planned.internalDue,
    ...(instructions !== '' ? { returnSpecInstructions: instructions } : {}),
    ...(wanted !== undefined ? { returnSpecJson: JSON.stringify(wanted) } : {}),
  };
}

/** The test before the confirmation: a request that may not move to `routed` is not routed. */
export function routingRefusal(status: string | undefined): string | undefined {
  const from = status || 'intake';
  const check = checkTransition('request', from, 'routed');
  if (check.ok || from === 'routed') return undefined;
  return check.reason || 'illegal transition';
}

export interface ManualRouting {
  row: TriageRow;
  plan: readonly PlannedWorkOrder[];
  forms: ReadonlyMap<string, ReturnForm>;
  suggestions: readonly RoutingSuggestion[];
  tenantId: string | undefined;
  /** Departments of the plan that already have an open order for the request (a retry after a part-way failure). */
  alreadyRouted?: ReadonlySet<string>;
}

export type RoutingMutations = Pick<CustomMutations, 'routeRequest' | 'moveRequestStatus' | 'decideSuggestion'>;

/** The request's stored status, read again when a move finds it changed. */
export type StatusReader = (requestId: string) => Promise<string | undefined>;

async function readRequestStatus(requestId: string): Promise<string | undefined> {
  const result = await dataClient().models.Request.get({ id: requestId }, { selectionSet: ['status'] });
  raiseOnErrors(result, 'read failed');
  return result.data?.status ?? undefined;
}

/** The service's refusal of a second open order for one department: someone else sent it first,
 *  and the refusal wrote nothing. */
export function isAlreadyRoutedRefusal(failure: unknown): boolean {
  return errorMessageOf(failure).includes('already has an active work order on this request');
}

/** What one routing did: the departments it sent, and those another user had sent meanwhile. */
export interface RoutingOutcome {
  sent: string[];
  alreadySent: string[];
}

/**
 * A new request's move to `routed`. The move is made from the status this page read; when
 * another user's routing moved it first, the service refuses ours, but what it was for is done.
 */
async function moveToRouted(requestId: string, mutations: RoutingMutations, readStatus: StatusReader): Promise<void> {
  const result = await mutations.moveRequestStatus({ requestId, expectedStatus: 'intake', to: 'routed' });
  if (!result.errors?.length) return;
  if ((await readStatus(requestId)) === 'routed') return;
  raiseOnErrors(result, 'status move failed');
}

/** Confirming: one order per planned department, then the move, then the guesses it settles. */
export async function routeManually(
  { row, plan, forms, suggestions, tenantId, alreadyRouted = new Set<string>() }: ManualRouting,
  mutations: RoutingMutations = customMutations,
  readStatus: StatusReader = readRequestStatus,
): Promise<RoutingOutcome> {
  requireTenantId(tenantId);
  const outcome: RoutingOutcome = { sent: [], alreadySent: [] };
  for (const planned of plan) {
    // a retry sends only what the failed attempt did not
    if (alreadyRouted.has(planned.deptId)) continue;
    const form = forms.get(planned.deptId) ?? EMPTY_RETURN_FORM;
    try {
      raiseOnErrors(await mutations.routeRequest(routeArgs(row.id, planned, form)), 'route failed');
      outcome.sent.push(planned.deptId);
    } catch (failure) {
      if (!isAlreadyRoutedRefusal(failure)) throw failure;
      outcome.alreadySent.push(planned.deptId);
    }
  }
  if ((row.status || 'intake') === 'intake' && outcome.sent.length > 0) await moveToRouted(row.id, mutations, readStatus);
  // a department the other user sent is theirs to settle
  const routed = new Set(plan.map((p) => p.deptId).filter((d) => !outcome.alreadySent.includes(d)));
  for (const s of suggestions) {
    if (s.requestId !== row.id || !routed.has(s.deptId)) continue;
    raiseOnErrors(await mutations.decideSuggestion({ suggestionId: s.suggestionId, decision: 'accepted', modifiedBeforeAccept: true }), 'decision failed');
  }
  return outcome;
}

/** What a routing says it did, naming the departments another user had sent the request meanwhile. */
export function routingOutcomeText(displayId: string, outcome: RoutingOutcome, deptName: (id: string) => string): string {
  const sent = outcome.sent.map(deptName);
  const before = andList(outcome.alreadySent.map(deptName));
  if (outcome.alreadySent.length === 0) return `Sent ${displayId} to ${sent.join(', ')}.`;
  if (sent.length === 0) return `Nothing new was sent: ${before} had already been sent ${displayId} by another user.`;
  return `Sent ${displayId} to ${sent.join(', ')}; ${before} had already been sent it by another user.`;
}

export const NO_DEADLINE_TEXT = 'This request has no deadline set yet, so it cannot be routed automatically. Use “Modify before sending” to route it.';

/** "Accept & send": the one department, planned like a manual routing, with no return wanted. */
export async function acceptSuggestion(
  suggestion: RoutingSuggestion,
  row: TriageRow,
  calendar: BusinessCalendar,
  workOrders: readonly TriageWorkOrder[],
  tenantId: string | undefined,
  mutations: RoutingMutations = customMutations,
  readStatus: StatusReader = readRequestStatus,
): Promise<RoutingOutcome> {
  requireTenantId(tenantId);
  const [planned] = planRouting(row, [suggestion.deptId], calendar, workOrders);
  if (planned === undefined) {
    if (!row.substantiveResponseDue && !row.initialResponseDue) throw new UserFacingError(NO_DEADLINE_TEXT);
    throw new UserFacingError('This department already has work in progress on this request.');
  }
  try {
    raiseOnErrors(
      await mutations.routeRequest({
        requestId: row.id,
        deptId: planned.deptId,
        sequence: planned.sequence,
        internalDue: planned.internalDue,
      }),
      'route failed',
    );
  } catch (failure) {
    // the guess stays open: nothing of it was sent by this user
    if (isAlreadyRoutedRefusal(failure)) return { sent: [], alreadySent: [planned.deptId] };
    throw failure;
  }
  if ((row.status || 'intake') === 'intake') await moveToRouted(row.id, mutations, readStatus);
  raiseOnErrors(await mutations.decideSuggestion({ suggestionId: suggestion.suggestionId, decision: 'accepted' }), 'decision failed');
  return { sent: [planned.deptId], alreadySent: [] };
}

export async function dismissSuggestion(suggestion: RoutingSuggestion, mutations: RoutingMutations = customMutations): Promise<void> {
  raiseOnErrors(await mutations.decideSuggestion({ suggestionId: suggestion.suggestionId, decision: 'dismissed' }), 'dismiss failed');
}

export async function requestAutoRoute(requestId: string): Promise<AutoRouteAnswer> {
  const result = await customMutations.autoRouteRequest({ requestId });
  raiseOnErrors(result, 'automatic routing failed');
  const answer = parseAutoRouteAnswer(result.data);
  if (answer.skipped) throw new UserFacingError(`AI routing unavailable (${answer.reason || 'disabled'}). Route manually below.`);
  return answer;
}

export async function undoAutoRoute(requestId: string, routedByEventId: string): Promise<void> {
  raiseOnErrors(await customMutations.undoAutoRoute({ requestId, routedByEventId }), 'undo failed');
}
