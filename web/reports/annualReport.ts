// The board's annual report, totalled afresh from the period's rows on every visit.
import type { Ymd } from '../deadlines/calendar';
import { instantToZonedTime } from '../deadlines/timeZones';
import { requestStatusLabel } from '../kit/labels';
import { parseFeeLines } from '../release/fees';
import {
  computeScorecard,
  LOST_DETERMINATIONS,
  wholePercent,
  type Scorecard,
  type ScorecardAppeal,
  type ScorecardFile,
  type ScorecardRequest,
  type WithholdingRecord,
} from './scorecard';

export interface CountRow {
  key: string;
  label: string;
  count: number;
}

/** A decision row, and whether "Appeals we lost" counts it. */
export interface DeterminationRow extends CountRow {
  countsAsLost: boolean;
}

export interface DepartmentReportRow {
  deptId: string;
  deptName: string;
  total: number;
  returned: number;
  completionPct?: number;
  onTimeReturned: number;
  datedReturned: number;
}

export interface FeeRecovery {
  assessedCount: number;
  assessedCents: number;
  collectedCents: number;
  waivedCents: number;
  outstandingCents: number;
  recoveryPct?: number;
  byKind: { kind: string; cents: number }[];
}

export interface AnnualReport {
  scorecard: Scorecard;
  outcomeMix: CountRow[];
  appealDeterminations: DeterminationRow[];
  appealsByContested: CountRow[];
  departments: DepartmentReportRow[];
  fees: FeeRecovery;
}

export interface ReportAppeal extends ScorecardAppeal {
  contested?: readonly (string | null)[] | string | null;
}

export interface ReportWorkOrder {
  deptId?: string | null;
  status?: string | null;
  internalDue?: string | null;
  /** The date the work came back, when the record shows it. */
  returnedOn?: string | null;
}

export interface ReportFee {
  status?: string | null;
  amountCents?: number | null;
  lineItemsJson?: unknown;
}

const OUTCOMES: readonly [string, string][] = [
  ['closed', 'Fulfilled / closed'],
  ['withdrawn', 'Withdrawn by requester'],
  // the status's own words, as every other screen shows it
  ['deflected', requestStatusLabel('deflected')],
];
const DETERMINATIONS: readonly [string, string][] = [
  ['affirmed', 'Affirmed (agency upheld)'],
  ['reversed', 'Reversed (agency overturned)'],
  ['partial', 'Partial (split determination)'],
];
const GROUNDS: readonly [string, string][] = [
  ['denial', 'Denial of access'],
  ['fees', 'Fees'],
  ['adequacy_of_search', 'Adequacy of search'],
  ['format', 'Format'],
];

function countBy<T>(table: readonly [string, string][], rows: readonly T[], has: (row: T, key: string) => boolean): CountRow[] {
  return table.map(([key, label]) => ({ key, label, count: rows.filter((r) => has(r, key)).length }));
}

function groundsOf(contested: ReportAppeal['contested']): string[] {
  if (Array.isArray(contested)) return contested.filter((g): g is string => typeof g === 'string');
  if (typeof contested !== 'string') return [];
  // one ground, or several stored as a JSON list
  if (contested.startsWith('[')) {
    try {
      const list: unknown = JSON.parse(contested);
      return Array.isArray(list) ? list.filter((g): g is string => typeof g === 'string') : [];
    } catch {
      return [];
    }
  }
  return [contested.trim()];
}

const cents = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function appealDeterminations(appeals: readonly ScorecardAppeal[]): DeterminationRow[] {
  return countBy(DETERMINATIONS, appeals, (a, key) => a.status === 'determined' && a.determinationKind === key).map((r) => ({
    ...r,
    countsAsLost: LOST_DETERMINATIONS.has(r.key),
  }));
}

/**
 * What "Appeals we lost" counts, in the decision table's own figures, so the line and the
 * table beside it visibly agree: "… 0 reversed + 1 partial = 1."
 */
export function lostAppealsNote(rows: readonly DeterminationRow[]): string {
  const lost = rows.filter((r) => r.countsAsLost);
  const total = lost.reduce((sum, r) => sum + r.count, 0);
  const names = lost.map((r) => r.key).join(' and the ');
  const sum = lost.map((r) => `${r.count} ${r.key}`).join(' + ');
  return `Appeals we lost counts every decision that overturned ours in whole or in part — the ${names} decisions below: ${sum} = ${total}.`;
}

export function feeRecovery(fees: readonly ReportFee[]): FeeRecovery {
  let assessedCents = 0;
  let collectedCents = 0;
  let waivedCents = 0;
  let outstandingCents = 0;
  const kinds = new Map<string, number>();
  for (const fee of fees) {
    const amount = cents(fee.amountCents);
    assessedCents += amount;
    if (fee.status === 'paid') collectedCents += amount;
    else if (fee.status === 'pending' || fee.status === 'demanded') outstandingCents += amount;
    const waived = fee.status === 'waived';
    if (waived) waivedCents += amount;
    // a fee waived when it was recorded (amount 0) was never assessed: its lines belong
    // under "Waived", not among the kinds charged
    if (waived && amount === 0) continue;
    for (const line of parseFeeLines(fee.lineItemsJson)) {
      const kind = typeof line.kind === 'string' ? line.kind : 'other';
      kinds.set(kind, (kinds.get(kind) ?? 0) + cents(line.amountCents));
    }
  }
  const recoveryPct = wholePercent(collectedCents, assessedCents - waivedCents);
  const byKind = [...kinds].map(([kind, c]) => ({ kind, cents: c })).sort((a, b) => b.cents - a.cents || (a.kind < b.kind ? -1 : a.kind > b.kind ? 1 : 0));
  return {
    assessedCount: fees.length,
    assessedCents,
    collectedCents,
    waivedCents,
    outstandingCents,
    ...(recoveryPct === undefined ? {} : { recoveryPct }),
    byKind,
  };
}

export function departmentReport(workOrders: readonly ReportWorkOrder[], names: ReadonlyMap<string, string>): DepartmentReportRow[] {
  const rows = new Map<string, DepartmentReportRow>();
  for (const wo of workOrders) {
    if (!wo.deptId) continue;
    const row = rows.get(wo.deptId) ?? {
      deptId: wo.deptId,
      deptName: names.get(wo.deptId) || wo.deptId,
      total: 0,
      returned: 0,
      onTimeReturned: 0,
      datedReturned: 0,
    };
    row.total += 1;
    if (wo.status === 'returned') {
      row.returned += 1;
      if (wo.internalDue) {
        row.datedReturned += 1;
        if (typeof wo.returnedOn === 'string' && wo.returnedOn !== '' && wo.returnedOn <= wo.internalDue) row.onTimeReturned += 1;
      }
    }
    rows.set(wo.deptId, row);
  }
  return [...rows.values()]
    .map((r) => {
      const pct = wholePercent(r.returned, r.total);
      return pct === undefined ? r : { ...r, completionPct: pct };
    })
    .sort((a, b) => b.total - a.total || a.deptName.localeCompare(b.deptName));
}

export function buildAnnualReport(
  requests: readonly ScorecardRequest[],
  appeals: readonly ReportAppeal[],
  files: readonly ScorecardFile[],
  workOrders: readonly ReportWorkOrder[],
  fees: readonly ReportFee[],
  today: Ymd,
  departmentNames: ReadonlyMap<string, string>,
  withheld: WithholdingRecord = {},
): AnnualReport {
  return {
    scorecard: computeScorecard(requests, appeals, files, today, withheld),
    outcomeMix: countBy(OUTCOMES, requests, (r, key) => r.status === key),
    appealDeterminations: appealDeterminations(appeals),
    appealsByContested: countBy(GROUNDS, appeals, (a, key) => groundsOf(a.contested).includes(key)),
    departments: departmentReport(workOrders, departmentNames),
    fees: feeRecovery(fees),
  };
}

/** The print title: "FOIL Annual Report — Q1-2026-to-date". */
export function printTitle(periodLabel: string): string {
  const slug = periodLabel.replace(/[^A-Za-z0-9_-]+/g, '-').replace(/^-+|-+$/g, '');
  return `FOIL Annual Report — ${slug === '' ? 'All-time' : slug}`;
}

export interface WorkOrderEvent {
  type?: string | null;
  occurredAt?: string | null;
  workOrderId?: string | null;
  payloadJson?: unknown;
}

/** Work order id -> the tenant-local date of its last move to `returned`, from the audit trail. */
export function returnDates(events: readonly WorkOrderEvent[], zone: string): Map<string, Ymd> {
  const last = new Map<string, string>();
  for (const e of events) {
    if (e.type !== 'workorder.transitioned' || !e.workOrderId || !e.occurredAt) continue;
    let payload: unknown = e.payloadJson;
    if (typeof payload === 'string') {
      try {
        payload = JSON.parse(payload);
      } catch {
        continue;
      }
    }
    if (typeof payload !== 'object' || payload === null || (payload as { to?: unknown }).to !== 'returned') continue;
    const seen = last.get(e.workOrderId);
    if (seen === undefined || e.occurredAt > seen) last.set(e.workOrderId, e.occurredAt);
  }
  const dates = new Map<string, Ymd>();
  for (const [id, at] of last) {
    try {
      dates.set(id, instantToZonedTime(at, zone).date);
    } catch {
      // an unreadable time leaves the return undated
    }
  }
  return dates;
}
