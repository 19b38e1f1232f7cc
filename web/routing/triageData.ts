// What the triage page reads, and the writes of its actions in their order. Each write
// stops at its first failure; what was created before it stays (the page retries the rest).
import { customMutations, type CustomMutations } from '../data/customMutations';
import { dataClient, listAll, raiseOnErrors, type ModelFilter } from '../data/dataClient';
import { aiConfigOf, isAiKindEnabled } from '../data/aiConfig';
import { loadTenant, tenantBusinessCalendar } from '../data/tenantCache';
import type { Department, DeptRecord, Request, Suggestion, WorkOrder } from '../data/models.generated';
import { checkTransition, type BusinessCalendar, type PlannedWorkOrder } from '../deadlines';
import { UserFacingError } from '../kit/errors';
import { serializeReturnSpec, splitReturnList } from './whatToReturn';
import {
  parseAutoRouteAnswer,
  parseRoutingSuggestions,
  PAST_ROUTING,
  planRouting,
  type AutoRouteAnswer,
  type RoutingSuggestion,
  type TriageRow,
} from './triage';

export type TriageWorkOrder = Pick<WorkOrder, 'requestId' | 'deptId' | 'sequence' | 'status'>;
export const TRIAGE_REQUEST_FIELDS = [
  'id',
  'displayId',
  'status',
  'requesterName',
  'sourceText',
  'initialResponseDue',
  'substantiveResponseDue',
] as const;
export type TriageRequest = Pick<Request, (typeof TRIAGE_REQUEST_FIELDS)[number]>;
// a request past routing never comes back to the queue, so those are not read at all (`ne`
// keeps a request with no status, which is still in intake)
const STILL_ROUTABLE: ModelFilter<Request> = { and: [...PAST_ROUTING].map((status) => ({ status: { ne: status } })) };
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
  const [requests, departments, records, suggestionRows, workOrders, tenant] = await Promise.all([
    listAll((page) => client.models.Request.list({ ...page, filter: STILL_ROUTABLE, selectionSet: TRIAGE_REQUEST_FIELDS })),
    listAll((page) => client.models.Department.list({ ...page, selectionSet: ['id', 'name', 'slug'] })),
    listAll((page) => client.models.DeptRecord.list({ ...page, selectionSet: ['deptId', 'name', 'keywords'] })),
    listAll((page) =>
      client.models.Suggestion.list({
        ...page,
        filter: { kind: { eq: 'routing-below-gate' }, state: { eq: 'open' } },
        selectionSet: ['id', 'requestId', 'contentJson', 'provenanceJson'],
      }),
    ),
    // the department and sequence too, so a re-route is numbered after the earlier orders
    listAll((page) =>
      client.models.WorkOrder.list({ ...page, selectionSet: ['requestId', 'deptId', 'sequence', 'status'] }),
    ),
    loadTenant(),
  ]);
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

/** Confirming: one order per planned department, then the move, then the guesses it settles. */
export async function routeManually(
  { row, plan, forms, suggestions, tenantId, alreadyRouted = new Set<string>() }: ManualRouting,
  mutations: RoutingMutations = customMutations,
): Promise<void> {
  if (!tenantId) throw new UserFacingError('no tenant on session');
  for (const planned of plan) {
    // a retry sends only what the failed attempt did not
    if (alreadyRouted.has(planned.deptId)) continue;
    const form = forms.get(planned.deptId) ?? EMPTY_RETURN_FORM;
    raiseOnErrors(await mutations.routeRequest(routeArgs(row.id, planned, form)), 'route failed');
  }
  if ((row.status || 'intake') === 'intake') {
    raiseOnErrors(
      await mutations.moveRequestStatus({ requestId: row.id, expectedStatus: 'intake', to: 'routed' }),
      'status move failed',
    );
  }
  const routed = new Set(plan.map((p) => p.deptId));
  for (const s of suggestions) {
    if (s.requestId !== row.id || !routed.has(s.deptId)) continue;
    raiseOnErrors(
      await mutations.decideSuggestion({ suggestionId: s.suggestionId, decision: 'accepted', modifiedBeforeAccept: true }),
      'decision failed',
    );
  }
}

export const NO_DEADLINE_TEXT =
  'This request has no deadline set yet, so it cannot be routed automatically. Use “Modify before sending” to route it.';

/** "Accept & send": the one department, planned like a manual routing, with no return wanted. */
export async function acceptSuggestion(
  suggestion: RoutingSuggestion,
  row: TriageRow,
  calendar: BusinessCalendar,
  workOrders: readonly TriageWorkOrder[],
  tenantId: string | undefined,
  mutations: RoutingMutations = customMutations,
): Promise<void> {
  if (!tenantId) throw new UserFacingError('no tenant on session');
  const [planned] = planRouting(row, [suggestion.deptId], calendar, workOrders);
  if (planned === undefined) {
    if (!row.substantiveResponseDue && !row.initialResponseDue) throw new UserFacingError(NO_DEADLINE_TEXT);
    throw new UserFacingError('This department already has work in progress on this request.');
  }
  raiseOnErrors(
    await mutations.routeRequest({
      requestId: row.id,
      deptId: planned.deptId,
      sequence: planned.sequence,
      internalDue: planned.internalDue,
    }),
    'route failed',
  );
  if ((row.status || 'intake') === 'intake') {
    raiseOnErrors(
      await mutations.moveRequestStatus({ requestId: row.id, expectedStatus: 'intake', to: 'routed' }),
      'status move failed',
    );
  }
  raiseOnErrors(await mutations.decideSuggestion({ suggestionId: suggestion.suggestionId, decision: 'accepted' }), 'decision failed');
}

export async function dismissSuggestion(suggestion: RoutingSuggestion, mutations: RoutingMutations = customMutations): Promise<void> {
  raiseOnErrors(await mutations.decideSuggestion({ suggestionId: suggestion.suggestionId, decision: 'dismissed' }), 'dismiss failed');
}

export async function requestAutoRoute(requestId: string): Promise<AutoRouteAnswer> {
  const result = await customMutations.autoRouteRequest({ requestId });
  raiseOnErrors(result, 'automatic routing failed');
  const answer = parseAutoRouteAnswer(result.data);
  if (answer.skipped)
    throw new UserFacingError(`AI routing unavailable (${answer.reason || 'disabled'}). Route manually below.`);
  return answer;
}

export async function undoAutoRoute(requestId: string, routedByEventId: string): Promise<void> {
  raiseOnErrors(await customMutations.undoAutoRoute({ requestId, routedByEventId }), 'undo failed');
}
