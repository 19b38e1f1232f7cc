// One list of dated deadline lines for all of a tenant's requests, and the compact
// summary (counts and dated lines) that feeds the tray tooltip and the glance menu.
import { deadlineLight, LIGHT_ORDER, type BusinessCalendar, type DeadlineLight, type Ymd } from './calendar';
import type { AppealCycle, DeadlineClock } from './clock';
import { OPEN_REQUEST_STATUSES } from './statusMachines';

/** What the roll-up reads of a request; stored request rows fit as they are. */
export interface DeadlineRequestSummary {
  id: string;
  displayId?: string | null;
  status?: string | null;
  requesterName?: string | null;
  initialResponseDue?: string | null;
  substantiveResponseDue?: string | null;
  appealed?: boolean | null;
  appealWindowEnds?: string | null;
  assignedRao?: string | null;
  clockStateJson?: string | null;
}

export type DeadlineItemKind = 'request' | 'appeal';

export interface DeadlineItem {
  key: string;
  requestId: string;
  displayId: string;
  kind: DeadlineItemKind;
  who: string;
  due?: Ymd;
  light: DeadlineLight;
  owner?: string;
}

export type DeadlineRollupLight = Exclude<DeadlineLight, 'neutral'>;

export interface DeadlineRollupLine {
  requestId: string;
  label: string;
  dueDate: Ymd;
  light: DeadlineRollupLight;
}

export interface DeadlineRollup {
  counts: { over: number; warn: number; ok: number };
  next: DeadlineRollupLine[];
}

export const NO_REQUESTER = '—';
const MISSING_DUE_SORT = '9999';

function text(value: string | null | undefined): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function isOpenStatus(status: string | null | undefined): boolean {
  return typeof status === 'string' && (OPEN_REQUEST_STATUSES as readonly string[]).includes(status);
}

/** The stored clock state, as text or already parsed; anything unreadable is no state. */
export function readStoredClock(value: unknown): Partial<DeadlineClock> | undefined {
  let parsed: unknown = value;
  if (typeof value === 'string') {
    try {
      parsed = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as Partial<DeadlineClock>) : undefined;
}

function cycleIsOpen(cycle: unknown): cycle is AppealCycle {
  return typeof cycle === 'object' && cycle !== null && (cycle as { open?: unknown }).open === true;
}

function ruleDate(value: unknown): Ymd | undefined {
  if (typeof value !== 'object' || value === null) return undefined;
  const date = (value as { date?: unknown }).date;
  return typeof date === 'string' && date !== '' ? date : undefined;
}

/**
 * The due date of the request's open appeal, or nothing when no cycle is open. A decided
 * appeal gives no line: dated by the requester's appeal window it would stay overdue forever.
 */
export function openAppealDue(clockStateJson: unknown): { open: boolean; due?: Ymd } {
  const clock = readStoredClock(clockStateJson);
  const cycles = Array.isArray(clock?.appealCycles) ? clock.appealCycles : [];
  const open = [...cycles].reverse().find(cycleIsOpen);
  if (open === undefined) return { open: false };
  // the engine puts the last open cycle's date at the top; the cycle's own date backs it up
  const due = ruleDate(clock?.appealDeterminationDue) ?? ruleDate(open.determinationDue);
  return due === undefined ? { open: true } : { open: true, due };
}

export function buildDeadlineItems(
  requests: readonly DeadlineRequestSummary[],
  calendar: BusinessCalendar,
  today: Ymd,
): DeadlineItem[] {
  const items: DeadlineItem[] = [];
  for (const r of requests) {
    const who = text(r.requesterName) ?? NO_REQUESTER;
    const owner = text(r.assignedRao);
    const line = (kind: DeadlineItemKind, due: Ymd | undefined): DeadlineItem => ({
      key: kind === 'appeal' ? `${r.id}-appeal` : r.id,
      requestId: r.id,
      displayId: r.displayId ?? '',
      kind,
      who,
      ...(due === undefined ? {} : { due }),
      light: deadlineLight(calendar, due, today),
      ...(owner === undefined ? {} : { owner }),
    });
    if (isOpenStatus(r.status)) items.push(line('request', text(r.substantiveResponseDue) ?? text(r.initialResponseDue)));
    // whatever the request's status: a closed request can still have an appeal awaiting decision
    const appeal = openAppealDue(r.clockStateJson);
    if (appeal.open) items.push(line('appeal', appeal.due));
  }
  // Array.prototype.sort is stable, so equal lines keep the request order
  return items.sort(
    (a, b) =>
      LIGHT_ORDER[a.light] - LIGHT_ORDER[b.light] ||
      compareText(a.due ?? MISSING_DUE_SORT, b.due ?? MISSING_DUE_SORT),
  );
}

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function countLights(items: readonly DeadlineItem[]): DeadlineRollup['counts'] {
  const counts = { over: 0, warn: 0, ok: 0 };
  for (const item of items) if (item.light !== 'neutral') counts[item.light] += 1;
  return counts;
}

export function itemsWithLight(items: readonly DeadlineItem[], light: DeadlineLight | null): DeadlineItem[] {
  return light === null ? [...items] : items.filter((item) => item.light === light);
}

/** No owner id means nobody's items, not the unowned ones. */
export function itemsOwnedBy(items: readonly DeadlineItem[], owner?: string | null): DeadlineItem[] {
  if (owner === undefined || owner === null || owner === '') return [];
  return items.filter((item) => item.owner === owner);
}

export function rollupLabel(item: Pick<DeadlineItem, 'displayId' | 'who'>): string {
  return `${item.displayId} — ${item.who}`;
}

export function buildRollup(items: readonly DeadlineItem[]): DeadlineRollup {
  const next: DeadlineRollupLine[] = [];
  for (const item of items) {
    if (item.due === undefined || item.light === 'neutral') continue;
    next.push({ requestId: item.requestId, label: rollupLabel(item), dueDate: item.due, light: item.light });
  }
  return { counts: countLights(items), next };
}

/** Row reads of the data-access layer, passed in so the roll-up stays testable without a service. */
export interface DeadlineRollupSources {
  /** Every request of the tenant, read in full (the first failed page fails it). */
  listRequests: () => Promise<readonly DeadlineRequestSummary[]>;
  /** The tenant's business calendar (from the cached tenant record). */
  loadCalendar: () => Promise<BusinessCalendar>;
  /** The device's local calendar date. */
  today: Ymd;
}

export function toDeadlineSummary(row: DeadlineRequestSummary): DeadlineRequestSummary {
  return {
    id: row.id,
    displayId: row.displayId ?? null,
    status: row.status ?? null,
    requesterName: row.requesterName ?? null,
    initialResponseDue: row.initialResponseDue ?? null,
    substantiveResponseDue: row.substantiveResponseDue ?? null,
    appealed: row.appealed ?? null,
    appealWindowEnds: row.appealWindowEnds ?? null,
    assignedRao: row.assignedRao ?? null,
    clockStateJson: row.clockStateJson ?? null,
  };
}

export async function loadRequestsForDeadlines(
  listRequests: DeadlineRollupSources['listRequests'],
): Promise<DeadlineRequestSummary[]> {
  return (await listRequests()).map(toDeadlineSummary);
}

/** Both reads start together; either failing fails the whole load. */
export async function loadDeadlineRollup({ listRequests, loadCalendar, today }: DeadlineRollupSources): Promise<DeadlineRollup> {
  const [requests, calendar] = await Promise.all([loadRequestsForDeadlines(listRequests), loadCalendar()]);
  return buildRollup(buildDeadlineItems(requests, calendar, today));
}
