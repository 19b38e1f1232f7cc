// The compliance scorecard, figured fresh from the stored rows each time it is shown.
import { deadlineLight, isRealYmd, parseYmd, type BusinessCalendar, type Ymd } from '../deadlines/calendar';
import { readStoredClock, storedClockState } from '../deadlines/rollup';
import { instantToZonedTime } from '../deadlines/timeZones';
import type { RequestRow } from '../data/requestRows';
import { reasonsWithheld, type WithholdingAppeal, type WithholdingFile, type WithholdingLetter, type WithholdingRelease } from './withholdings';
import { parsedJson } from '../data/json';

export const OPEN_STATUSES: ReadonlySet<string> = new Set(['intake', 'routed', 'assembling', 'responded']);
export const RESOLVED_STATUSES: ReadonlySet<string> = new Set(['closed', 'deflected', 'withdrawn']);

export interface ScorecardRequest {
  status?: string | null;
  arrivalAt?: string | null;
  substantiveResponseDue?: string | null;
  initialResponseDue?: string | null;
  clockStateJson?: unknown;
  clockEventsJson?: unknown;
  /** The first grant or denial among the clock's events, when already read from them. */
  firstResponseOn?: Ymd | null;
  /** The tenant-local date the request was resolved on, when the record shows it (`scorecardRequestOf`). */
  resolvedOn?: Ymd | null;
}

export type ScorecardAppeal = WithholdingAppeal;
export type ScorecardFile = WithholdingFile;

/** What the reasons withheld are read from beside the files and appeals. */
export interface WithholdingRecord {
  letters?: readonly WithholdingLetter[];
  releases?: readonly WithholdingRelease[];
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

/** Whole months from the earliest arrival to the agency's `today`, counted on its calendar. */
export function monthsActiveSince(earliestArrival: string | undefined, today: Ymd): number {
  if (earliestArrival === undefined) return 0;
  const first = new Date(earliestArrival);
  if (Number.isNaN(first.getTime()) || !isRealYmd(today)) return 0;
  const [year, month, day] = parseYmd(today);
  let months = (year - first.getUTCFullYear()) * 12 + (month - 1 - first.getUTCMonth());
  if (day < first.getUTCDate()) months -= 1;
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
  const events = parsedJson(clockEventsJson);
  if (!Array.isArray(events)) return undefined;
  let first: Ymd | undefined;
  for (const e of events as unknown[]) {
    if (typeof e !== 'object' || e === null) continue;
    const { type, date } = e as { type?: unknown; date?: unknown };
    if ((type === 'grant' || type === 'denial') && typeof date === 'string' && date !== '' && (first === undefined || date < first)) first = date;
  }
  return first;
}

/** The decisions that count as an appeal lost: ours overturned in whole or in part. */
export const LOST_DETERMINATIONS: ReadonlySet<string> = new Set(['reversed', 'partial']);

export function computeScorecard(
  requests: readonly ScorecardRequest[],
  appeals: readonly ScorecardAppeal[],
  files: readonly ScorecardFile[],
  calendar: BusinessCalendar,
  today: Ymd,
  now: Date,
  withheld: WithholdingRecord = {},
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
      // a request answered in time (or withdrawn) is overdue no more, whatever its stored due date
      if (deadlineLight(calendar, due, today, storedClockState(r.clockStateJson)) === 'over') overdueOpen += 1;
    } else if (RESOLVED_STATUSES.has(status)) {
      resolvedRequests += 1;
      // measured against its resolution; only a record that shows none is measured against today
      const resolvedOn = (r.firstResponseOn || undefined) ?? firstResponseDate(r.clockEventsJson) ?? (r.resolvedOn || undefined) ?? today;
      if (!hasConstructiveDenial(r.clockStateJson, resolvedOn)) onTimeRequests += 1;
    }
  }
  const lostAppeals = appeals.filter((a) => a.status === 'determined' && LOST_DETERMINATIONS.has(a.determinationKind ?? '')).length;
  // a black-out leaves the file released; what it kept back is cited in the letter that went with it
  const exemptionMix = reasonsWithheld(files, withheld.letters, appeals, withheld.releases);
  const onTimePct = wholePercent(onTimeRequests, resolvedRequests);
  return {
    monthsActive: monthsActiveSince(earliest, today),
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

function localDate(instant: string | null | undefined, zone: string): Ymd | undefined {
  if (typeof instant !== 'string' || instant === '') return undefined;
  try {
    return instantToZonedTime(instant, zone).date;
  } catch {
    return undefined;
  }
}

/**
 * A compact request row as the scorecard reads it: its stored clock as the state word and
 * the constructive denial the service read from it, and the tenant-local date it was
 * resolved on (the service's first audit entry moving it to a resolved status, else its
 * `closedAt`).
 */
export function scorecardRequestOf(row: RequestRow, zone: string): ScorecardRequest & { id: string } {
  const on = localDate(row.resolvedMoveAt, zone) ?? localDate(row.closedAt, zone);
  const denial = row.constructiveDenial;
  return {
    id: row.id,
    status: row.status ?? null,
    arrivalAt: row.arrivalAt ?? null,
    substantiveResponseDue: row.substantiveResponseDue ?? null,
    initialResponseDue: row.initialResponseDue ?? null,
    clockStateJson: {
      ...(row.clockState === undefined ? {} : { clockState: row.clockState }),
      ...(denial === undefined ? {} : { constructiveDenial: denial === '' ? {} : { date: denial } }),
    },
    ...(row.firstResponseOn === undefined ? {} : { firstResponseOn: row.firstResponseOn }),
    ...(on === undefined ? {} : { resolvedOn: on }),
  };
}
