// The compact rows of the request lists and the open work per department, as the service
// works them out: the screens that list every request read these instead of each request's
// whole stored clock and every work order.
import { dataClient, jsonRecord, listSideBySide, raiseOnErrors, textMember, type OperationResult, type PageOptions } from './dataClient';
import { parsedJson } from './json';

/**
 * A request as the lists show it. The request's own fields come as stored, left out when
 * empty; the rest is the service's reading of its clock, work orders and audit trail.
 */
export interface RequestRow {
  id: string;
  displayId?: string;
  status?: string;
  requesterName?: string;
  requesterType?: string;
  channel?: string;
  requesterId?: string;
  arrivalAt?: string;
  deemedReceiptDate?: string;
  initialResponseDue?: string;
  substantiveResponseDue?: string;
  appealWindowEnds?: string;
  assignedRao?: string;
  closedAt?: string;
  appealed?: boolean;
  /** the stored clock's state word ("running", "satisfied", …) */
  clockState?: string;
  /** an appeal awaits decision, due on `appealDue` when the clock dates it */
  appealOpen?: boolean;
  appealDue?: string;
  /** the stored clock's constructive denial: its date, '' when undated; absent when none */
  constructiveDenial?: string;
  /** the date of the first grant or denial among the clock's events */
  firstResponseOn?: string;
  /** when the service's audit trail first shows the request moved to a resolved status */
  resolvedMoveAt?: string;
  /** the departments of its work orders, each once, in the order the orders were made */
  deptIds?: string[];
}

const isRow = (v: unknown): v is { id: string } => typeof v === 'object' && v !== null && typeof (v as { id?: unknown }).id === 'string';

/** A request as the compliance reports count it, judged by the service on the agency's today. */
export interface ScorecardRow {
  id: string;
  status?: string;
  arrivalAt?: string;
  /** open, and its due date passed while its clock runs */
  overdue?: boolean;
  /** resolved, with no constructive denial by the day it was answered */
  onTime?: boolean;
}

/** The queries that answer a page of compact rows over the requests' listing. */
export type RowsQuery = 'listRequestRows' | 'listDeskRows' | 'listScorecardRows' | 'listTriageRows' | 'listReleaseQueueRows';

// every row query answers a page of rows that carry their request's id
async function rowsPage<T extends { id: string }>(query: RowsQuery, options: PageOptions): Promise<OperationResult<T[]>> {
  const result = await dataClient().queries[query]({ limit: options.limit, nextToken: options.nextToken ?? null });
  if (result.errors?.length) return { errors: result.errors };
  const answer = jsonRecord(result.data);
  const items = Array.isArray(answer['items']) ? answer['items'].filter((v: unknown): v is T => isRow(v)) : [];
  return { data: items, nextToken: textMember(answer, 'nextToken') ?? null };
}

/**
 * Every request's compact row, its pages read side by side; `onPage` sees each page as it
 * comes, the first of them `firstRows` long where given, the rest asked for once `restAfter` settles.
 */
export function listRequestRows(onPage?: (rows: readonly RequestRow[]) => void, firstRows?: number, restAfter?: Promise<unknown>): Promise<RequestRow[]> {
  return listSideBySide({ model: 'Request', page: (options) => rowsPage<RequestRow>('listRequestRows', options), firstRows, restAfter }, onPage);
}

/**
 * The rows of the requests that give Today a line (open, or with an appeal awaiting
 * decision), with only what the lines show: the fields of a deadline summary and the clock
 * facts, none of the log's.
 */
export function listDeskRows(): Promise<RequestRow[]> {
  return listSideBySide({ model: 'Request', page: (options) => rowsPage<RequestRow>('listDeskRows', options) });
}

/** Every request as the compliance reports count it, its pages read side by side. */
export function listScorecardRows(): Promise<ScorecardRow[]> {
  return listCompactRows<ScorecardRow>('listScorecardRows');
}

/** Every row a screen's own row query answers (its shape is the query's), its pages read side by side. */
export function listCompactRows<T extends { id: string }>(query: RowsQuery): Promise<T[]> {
  return listSideBySide({ model: 'Request', page: (options) => rowsPage<T>(query, options) });
}

/** A department's open work orders: how many, and the earliest internal due date ('' when none is dated). */
export interface OpenWork {
  deptId: string;
  openCount: number;
  earliest: string;
}

/** Each department with open work, one line each; the first error fails the read. */
export async function listOpenWorkByDepartment(): Promise<OpenWork[]> {
  const result = await dataClient().queries.listOpenWorkByDepartment({});
  raiseOnErrors(result, 'list failed');
  const parsed = parsedJson(result.data);
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((v: unknown) => {
    const line = jsonRecord(v);
    const deptId = textMember(line, 'deptId');
    const openCount = line['openCount'];
    return deptId === undefined || typeof openCount !== 'number' ? [] : [{ deptId, openCount, earliest: textMember(line, 'earliest') ?? '' }];
  });
}
