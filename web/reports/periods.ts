// Report periods: the presets and custom range that scope the scorecard and the annual
// report, by when each request arrived. Bounds are tenant-local midnights, so a request
// that arrives on the evening of 31 December counts in its own year.
import { addDays, isRealYmd, type Ymd } from '../deadlines/calendar';
import { instantToZonedTime, zonedTimeToInstant } from '../deadlines/timeZones';

export type ReportPreset = 'all' | 'last_year' | 'last_quarter' | 'this_year' | 'this_quarter' | 'custom';

export const REPORT_PERIOD_LABELS: Readonly<Record<ReportPreset, string>> = {
  all: 'All time',
  last_year: 'Last calendar year',
  last_quarter: 'Last quarter',
  this_year: 'This year so far',
  this_quarter: 'This quarter so far',
  custom: 'Custom range',
};

export const REPORT_PRESETS = Object.keys(REPORT_PERIOD_LABELS) as ReportPreset[];

export interface ReportPeriod {
  preset: ReportPreset;
  customStart: string;
  customEnd: string;
}

export const DEFAULT_REPORT_PERIOD: Readonly<ReportPeriod> = Object.freeze({ preset: 'all', customStart: '', customEnd: '' });

export interface ResolvedPeriod {
  /** Inclusive: the UTC instant of the first day's tenant-local midnight. */
  startIso?: string;
  /** Exclusive: the UTC instant of the tenant-local midnight after the last day. */
  endIso?: string;
  label: string;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "Jan 5, 2026"; a text that is not a date is shown as it is. */
export function periodDateLabel(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m || !isRealYmd(date)) return date;
  return `${MONTHS[Number(m[2]) - 1]} ${Number(m[3])}, ${m[1]}`;
}

function ymd(year: number, month: number): Ymd {
  return `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-01`;
}

export function resolveReportPeriod(period: ReportPeriod, now: Date, zone: string): ResolvedPeriod {
  const at = (date: Ymd) => zonedTimeToInstant(date, 0, zone);
  const local = instantToZonedTime(now.toISOString(), zone).date;
  const year = Number(local.slice(0, 4));
  const quarter = Math.floor((Number(local.slice(5, 7)) - 1) / 3);
  switch (period.preset) {
    case 'all':
      return { label: 'All time' };
    case 'last_year':
      return { startIso: at(ymd(year - 1, 1)), endIso: at(ymd(year, 1)), label: `Calendar year ${year - 1}` };
    case 'this_year':
      return { startIso: at(ymd(year, 1)), label: `${year} year to date` };
    case 'last_quarter': {
      const q = quarter === 0 ? 3 : quarter - 1;
      const y = quarter === 0 ? year - 1 : year;
      const end = q === 3 ? ymd(y + 1, 1) : ymd(y, q * 3 + 4);
      return { startIso: at(ymd(y, q * 3 + 1)), endIso: at(end), label: `Q${q + 1} ${y}` };
    }
    case 'this_quarter':
      return { startIso: at(ymd(year, quarter * 3 + 1)), label: `Q${quarter + 1} ${year} to date` };
    case 'custom': {
      const start = period.customStart;
      const end = period.customEnd;
      const startIso = isRealYmd(start) ? at(start) : undefined;
      const endIso = isRealYmd(end) ? at(addDays(end, 1)) : undefined;
      const label =
        start !== '' && end !== ''
          ? `${periodDateLabel(start)} – ${periodDateLabel(end)}`
          : start !== ''
            ? `From ${periodDateLabel(start)}`
            : end !== ''
              ? `Through ${periodDateLabel(end)}`
              : 'All time';
      return { ...(startIso === undefined ? {} : { startIso }), ...(endIso === undefined ? {} : { endIso }), label };
    }
  }
}

export interface PeriodFilter<R> {
  requests: R[];
  /** The rows that belong to a kept request; rows without a request are dropped. */
  keep: <T extends { requestId?: string | null }>(rows: readonly T[]) => T[];
}

export function filterByReportPeriod<R extends { id: string; arrivalAt?: string | null }>(requests: readonly R[], period: ResolvedPeriod): PeriodFilter<R> {
  if (period.startIso === undefined && period.endIso === undefined) return { requests: [...requests], keep: (rows) => [...rows] };
  // compared as instants: stored arrivals may be written with or without milliseconds
  const start = period.startIso === undefined ? -Infinity : Date.parse(period.startIso);
  const end = period.endIso === undefined ? Infinity : Date.parse(period.endIso);
  const kept = requests.filter((r) => {
    if (typeof r.arrivalAt !== 'string' || r.arrivalAt === '') return false;
    const at = Date.parse(r.arrivalAt);
    return !Number.isNaN(at) && at >= start && at < end;
  });
  const ids = new Set(kept.map((r) => r.id));
  return { requests: kept, keep: (rows) => rows.filter((row) => typeof row.requestId === 'string' && ids.has(row.requestId)) };
}
