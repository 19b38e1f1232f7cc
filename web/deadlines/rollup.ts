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
  /** what the roll-up reads of the stored clock, already read from it; when given, `clockStateJson` is not read */
  clock?: ClockFacts;
}

/** The stored clock's state word and its open appeal, as a compact list row carries them. */
export interface ClockFacts {
  state?: string;
  appealOpen: boolean;
  appealDue?: Ymd;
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
  /** A request line whose clock an answer in time satisfied. */
  answered?: true;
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
  // The roll-up runs on every desk event over rows that mostly have not changed: each
  // stored state is read once and its answer kept while that same text comes back.
  if (typeof clockStateJson === 'string') {
    let answer = appealDueByState.get(clockStateJson);
    if (answer === undefined) {
      answer = readAppealDue(clockStateJson);
      if (appealDueByState.size >= APPEAL_DUE_CACHE_LIMIT) appealDueByState.clear();
      appealDueByState.set(clockStateJson, answer);
    }
    return answer.due === undefined ? { open: answer.open } : { open: answer.open, due: answer.due };
  }
  return readAppealDue(clockStateJson);
}

// Bounded so that a long session does not keep every state it ever saw.
const APPEAL_DUE_CACHE_LIMIT = 50_000;
const appealDueByState = new Map<string, { readonly open: boolean; readonly due?: Ymd }>();

function readAppealDue(clockStateJson: unknown): { open: boolean; due?: Ymd } {
  // Without the key written out (and no \u escape that could spell it) the state has no
  // appeal cycle, and most requests never had an appeal: no need to parse it.
  if (typeof clockStateJson === 'string' && !clockStateJson.includes('appealCycles') && !clockStateJson.includes('\\u')) return { open: false };
  const clock = readStoredClock(clockStateJson);
  const cycles = Array.isArray(clock?.appealCycles) ? clock.appealCycles : [];
  const open = [...cycles].reverse().find(cycleIsOpen);
  if (open === undefined) return { open: false };
  // the engine puts the last open cycle's date at the top; the cycle's own date backs it up
  const due = ruleDate(clock?.appealDeterminationDue) ?? ruleDate(open.determinationDue);
  return due === undefined ? { open: true } : { open: true, due };
}

/**
 * The stored clock's state ("running", "satisfied", "terminal-withdrawn"), or nothing when
 * none is stored. A request answered in time or withdrawn has no deadline left to count.
 */
export function storedClockState(clockStateJson: unknown): string | undefined {
  if (typeof clockStateJson === 'string') {
    let state = clockStateByText.get(clockStateJson);
    if (state === undefined) {
      state = readStoredClock(clockStateJson)?.clockState ?? '';
      if (clockStateByText.size >= APPEAL_DUE_CACHE_LIMIT) clockStateByText.clear();
      clockStateByText.set(clockStateJson, state);
    }
    return state === '' ? undefined : state;
  }
  return readStoredClock(clockStateJson)?.clockState;
}

const clockStateByText = new Map<string, string>();

export function buildDeadlineItems(requests: readonly DeadlineRequestSummary[], calendar: BusinessCalendar, today: Ymd): DeadlineItem[] {
  const items: DeadlineItem[] = [];
  // many lines share a due date, and the light depends on nothing else here
  const lightByDue = new Map<Ymd | undefined, DeadlineLight>();
  const lightOf = (due: Ymd | undefined): DeadlineLight => {
    let light = lightByDue.get(due);
    if (light === undefined) {
      light = deadlineLight(calendar, due, today);
      lightByDue.set(due, light);
    }
    return light;
  };
  for (const r of requests) {
    const who = text(r.requesterName) ?? NO_REQUESTER;
    const owner = text(r.assignedRao);
    if (isOpenStatus(r.status)) {
      const due = text(r.substantiveResponseDue) ?? text(r.initialResponseDue);
      // answered in time (or withdrawn): the line stays, with no deadline light to count
      const state = r.clock ? r.clock.state : storedClockState(r.clockStateJson);
      const line = deadlineLine(r, 'request', who, owner, due, state === undefined || state === 'running' ? lightOf(due) : 'neutral');
      if (state === 'satisfied') line.answered = true;
      items.push(line);
    }
    // whatever the request's status: a closed request can still have an appeal awaiting decision
    const appeal = r.clock ? { open: r.clock.appealOpen, due: r.clock.appealDue } : openAppealDue(r.clockStateJson);
    if (appeal.open) items.push(deadlineLine(r, 'appeal', who, owner, appeal.due, lightOf(appeal.due)));
  }
  return sortByLightThenDue(items);
}

function deadlineLine(
  r: DeadlineRequestSummary,
  kind: DeadlineItemKind,
  who: string,
  owner: string | undefined,
  due: Ymd | undefined,
  light: DeadlineLight,
): DeadlineItem {
  const key = kind === 'appeal' ? `${r.id}-appeal` : r.id;
  const displayId = r.displayId ?? '';
  // absent fields stay absent, not undefined
  const item: DeadlineItem =
    due === undefined ? { key, requestId: r.id, displayId, kind, who, light } : { key, requestId: r.id, displayId, kind, who, due, light };
  if (owner !== undefined) item.owner = owner;
  return item;
}

// By light, then by due date as text (a missing one as "9999"), stable. The few distinct
// due texts are ranked once, so the lines compare as numbers.
function sortByLightThenDue(items: DeadlineItem[]): DeadlineItem[] {
  const dueTexts = [...new Set(items.map((item) => item.due ?? MISSING_DUE_SORT))].sort(compareText);
  const dueRank = new Map(dueTexts.map((due, i) => [due, i]));
  const keyOf = (item: DeadlineItem) => LIGHT_ORDER[item.light] * (dueTexts.length + 1) + (dueRank.get(item.due ?? MISSING_DUE_SORT) ?? 0);
  const keyed = items.map((item) => ({ key: keyOf(item), item }));
  // Array.prototype.sort is stable, so equal lines keep the request order
  keyed.sort((a, b) => a.key - b.key);
  for (let i = 0; i < keyed.length; i++) items[i] = (keyed[i] as { item: DeadlineItem }).item;
  return items;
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

/**
 * No owner id means nobody's items, not the unowned ones. For a records officer (`officer`
 * given), a request nobody owns, or whose owner is not among the members who have not
 * left (`liveOwners`), is theirs too: it counts for every records officer until someone
 * takes it, as the service's reminders do.
 */
export function itemsOwnedBy(items: readonly DeadlineItem[], owner?: string | null, officer?: { readonly liveOwners: ReadonlySet<string> }): DeadlineItem[] {
  if (owner === undefined || owner === null || owner === '') return [];
  return items.filter((item) => item.owner === owner || (officer !== undefined && (item.owner === undefined || !officer.liveOwners.has(item.owner))));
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

/** The request fields a deadline summary reads; lists feeding it ask for these alone. */
export const DEADLINE_REQUEST_FIELDS = [
  'id',
  'displayId',
  'status',
  'requesterName',
  'initialResponseDue',
  'substantiveResponseDue',
  'appealed',
  'appealWindowEnds',
  'assignedRao',
  'clockStateJson',
] as const satisfies readonly (keyof DeadlineRequestSummary)[];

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

export async function loadRequestsForDeadlines(listRequests: DeadlineRollupSources['listRequests']): Promise<DeadlineRequestSummary[]> {
  return (await listRequests()).map(toDeadlineSummary);
}

/** Both reads start together; either failing fails the whole load. */
export async function loadDeadlineRollup({ listRequests, loadCalendar, today }: DeadlineRollupSources): Promise<DeadlineRollup> {
  const [requests, calendar] = await Promise.all([loadRequestsForDeadlines(listRequests), loadCalendar()]);
  return buildRollup(buildDeadlineItems(requests, calendar, today));
}
