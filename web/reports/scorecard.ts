// The compliance scorecard, figured fresh from the stored rows each time it is shown.
import { isRealYmd, parseYmd, type Ymd } from '../deadlines/calendar';
import { reasonsWithheld, type WithholdingAppeal, type WithholdingFile, type WithholdingLetter, type WithholdingRelease } from './withholdings';

export const OPEN_STATUSES: ReadonlySet<string> = new Set(['intake', 'routed', 'assembling', 'responded']);
export const RESOLVED_STATUSES: ReadonlySet<string> = new Set(['closed', 'deflected', 'withdrawn']);

/**
 * A request as the scorecard counts it: the service judges each one (`listScorecardRows`),
 * so that the reports read a few words per request rather than its clock and its history.
 */
export interface ScorecardRequest {
  status?: string | null;
  arrivalAt?: string | null;
  /** An open request whose due date passed while its clock runs. */
  overdue?: boolean | null;
  /** A resolved request with no constructive denial by the day it was answered. */
  onTime?: boolean | null;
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

/** The decisions that count as an appeal lost: ours overturned in whole or in part. */
export const LOST_DETERMINATIONS: ReadonlySet<string> = new Set(['reversed', 'partial']);

export function computeScorecard(
  requests: readonly ScorecardRequest[],
  appeals: readonly ScorecardAppeal[],
  files: readonly ScorecardFile[],
  today: Ymd,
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
      if (r.overdue === true) overdueOpen += 1;
    } else if (RESOLVED_STATUSES.has(status)) {
      resolvedRequests += 1;
      if (r.onTime === true) onTimeRequests += 1;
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
