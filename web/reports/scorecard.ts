// The compliance scorecard, figured fresh from the stored rows each time it is shown.
import { deadlineLight, type BusinessCalendar, type Ymd } from '../deadlines/calendar';
import { readStoredClock } from '../deadlines/rollup';

export const OPEN_STATUSES: ReadonlySet<string> = new Set(['intake', 'routed', 'assembling', 'responded']);
export const RESOLVED_STATUSES: ReadonlySet<string> = new Set(['closed', 'deflected', 'withdrawn']);

export interface ScorecardRequest {
  status?: string | null;
  arrivalAt?: string | null;
  substantiveResponseDue?: string | null;
  initialResponseDue?: string | null;
  clockStateJson?: unknown;
  clockEventsJson?: unknown;
}

export interface ScorecardAppeal {
  status?: string | null;
  determinationKind?: string | null;
}

export interface ScorecardFile {
  state?: string | null;
  exemptions?: readonly (string | null)[] | null;
}

export interface Scorecard {
  monthsActive: number;
  totalRequests: number;
  openRequests: number;
  overdueOpen: number;
  resolvedRequests: number;
  onTimeRequests: number;
  onTimePct?: number;
  totalAppeals: number;
  lostAppeals: number;
  exemptionMix: { exemption: string; count: number }[];
}

export const EMPTY_SCORECARD: Readonly<Scorecard> = Object.freeze({
  monthsActive: 0,
  totalRequests: 0,
  openRequests: 0,
  overdueOpen: 0,
  resolvedRequests: 0,
  onTimeRequests: 0,
  totalAppeals: 0,
  lostAppeals: 0,
  exemptionMix: [],
});

/** part of whole as a whole percent, halves up, in integers so 29 of 200 is 15 and not 14. */
export function wholePercent(part: number, whole: number): number | undefined {
  if (whole <= 0) return undefined;
  return Math.floor((part * 200 + whole) / (whole * 2));
}

export function monthsActiveSince(earliestArrival: string | undefined, now: Date): number {
  if (earliestArrival === undefined) return 0;
  const first = new Date(earliestArrival);
  if (Number.isNaN(first.getTime())) return 0;
  let months = (now.getUTCFullYear() - first.getUTCFullYear()) * 12 + (now.getUTCMonth() - first.getUTCMonth());
  if (now.getUTCDate() < first.getUTCDate()) months -= 1;
  return Math.max(0, months);
}

/**
 * True when the stored clock state records a constructive denial dated on or before
 * `respondedOn`. The engine dates a denial ahead of time for a deadline still to come,
 * so one that falls after the response did not happen. Without a date to compare, any
 * recorded denial counts.
 */
export function hasConstructiveDenial(clockState: unknown, respondedOn?: Ymd): boolean {
  const denial = readStoredClock(clockState)?.constructiveDenial as unknown;
  if (denial === undefined || denial === null) return false;
  const date = typeof denial === 'object' ? (denial as { date?: unknown }).date : undefined;
  return respondedOn === undefined || typeof date !== 'string' || date <= respondedOn;
}

/** The date of the first grant or denial among the stored clock events. */
export function firstResponseDate(clockEventsJson: unknown): Ymd | undefined {
  let events: unknown = clockEventsJson;
  if (typeof events === 'string') {
    try {
      events = JSON.parse(events);
    } catch {
      return undefined;
    }
  }
  if (!Array.isArray(events)) return undefined;
  let first: Ymd | undefined;
  for (const e of events as unknown[]) {
    if (typeof e !== 'object' || e === null) continue;
    const { type, date } = e as { type?: unknown; date?: unknown };
    if ((type === 'grant' || type === 'denial') && typeof date === 'string' && date !== '' && (first === undefined || date < first)) first = date;
  }
  return first;
}

const LOST = new Set(['reversed', 'partial']);

export function computeScorecard(
  requests: readonly ScorecardRequest[],
  appeals: readonly ScorecardAppeal[],
  files: readonly ScorecardFile[],
  calendar: BusinessCalendar,
  today: Ymd,
  now: Date,
): Scorecard {
  let earliest: string | undefined;
  let openRequests = 0;
  let overdueOpen = 0;
  let resolvedRequests = 0;
  let onTimeRequests = 0;
  for (const r of requests) {
    if (typeof r.arrivalAt === 'string' && r.arrivalAt !== '' && (earliest === undefined || r.arrivalAt < earliest)) earliest = r.arrivalAt;
    const status = r.status ?? '';
    if (OPEN_STATUSES.has(status)) {
      openRequests += 1;
      const due = r.substantiveResponseDue || r.initialResponseDue;
      if (deadlineLight(calendar, due, today) === 'over') overdueOpen += 1;
    } else if (RESOLVED_STATUSES.has(status)) {
      resolvedRequests += 1;
      // a request resolved with no answer on record is measured against today
      if (!hasConstructiveDenial(r.clockStateJson, firstResponseDate(r.clockEventsJson) ?? today)) onTimeRequests += 1;
    }
  }
  const lostAppeals = appeals.filter((a) => a.status === 'determined' && LOST.has(a.determinationKind ?? '')).length;
  const mix = new Map<string, number>();
  for (const f of files) {
    if (f.state !== 'withheld') continue;
    for (const e of f.exemptions ?? []) if (typeof e === 'string' && e !== '') mix.set(e, (mix.get(e) ?? 0) + 1);
  }
  const exemptionMix = [...mix]
    .map(([exemption, count]) => ({ exemption, count }))
    .sort((a, b) => b.count - a.count || a.exemption.localeCompare(b.exemption));
  const onTimePct = wholePercent(onTimeRequests, resolvedRequests);
  return {
    monthsActive: monthsActiveSince(earliest, now),
    totalRequests: requests.length,
    openRequests,
    overdueOpen,
    resolvedRequests,
    onTimeRequests,
    ...(onTimePct === undefined ? {} : { onTimePct }),
    totalAppeals: appeals.length,
    lostAppeals,
    exemptionMix,
  };
}
