// Fees in whole cents: the tenant's fee schedule, the fee lines a clerk's entry gives,
// the money format used wherever cents are shown, and the tally of fees by status.
// Every amount is an integer number of cents; staff time is counted in whole hundredths
// of an hour so that no binary fraction decides a cent.
import type { FeeLineKind, FeeStatus } from '../data/models.generated';
import { parsedJson } from '../data/json';

export interface FeeSchedule {
  copyPerPageCents: number;
  laborFreeHours: number;
  laborPerHourCents: number;
  postagePerItemCents: number;
  feeWaiverThresholdCents: number;
}

export const DEFAULT_FEE_SCHEDULE: Readonly<FeeSchedule> = Object.freeze({
  copyPerPageCents: 25,
  laborFreeHours: 2,
  laborPerHourCents: 0,
  postagePerItemCents: 0,
  feeWaiverThresholdCents: 0,
});

const SCHEDULE_FIELDS = Object.keys(DEFAULT_FEE_SCHEDULE) as (keyof FeeSchedule)[];

export const FEE_STATUSES: readonly FeeStatus[] = ['pending', 'demanded', 'paid', 'waived'];

export interface FeeLineItem {
  kind: FeeLineKind;
  label: string;
  quantity: number;
  unitCents: number;
  amountCents: number;
}

/** What the clerk entered, as numbers; a missing value reads as 0. */
export interface FeeEntryValues {
  paperPages?: number;
  laborHours?: number;
  postageItems?: number;
  mediaCents?: number;
  otherCents?: number;
  otherLabel?: string;
}

export interface FeeComputation {
  lineItems: FeeLineItem[];
  amountCents: number;
  waived: boolean;
}

type CountedStatus = FeeStatus | 'unpaid';
export interface FeeTally {
  count: Record<CountedStatus, number>;
  cents: Record<CountedStatus, number>;
  total: number;
}

/** The stored schedule, field by field: a field that is no finite number takes its default. */
export function parseFeeSchedule(stored: unknown): FeeSchedule {
  const value = parsedJson(stored);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return { ...DEFAULT_FEE_SCHEDULE };
  const record = value as Record<string, unknown>;
  const schedule = { ...DEFAULT_FEE_SCHEDULE };
  for (const field of SCHEDULE_FIELDS) {
    const v = record[field];
    if (typeof v === 'number' && Number.isFinite(v)) schedule[field] = v;
  }
  return schedule;
}

/** Whole cents, half up (towards positive infinity at .5); a value that is no finite number is 0. */
export function roundCents(amount: number): number {
  if (!Number.isFinite(amount)) return 0;
  const whole = Math.floor(amount);
  // the fraction is compared, not amount + 0.5 floored, which rounds 0.49999999999999994 up
  return amount - whole >= 0.5 ? whole + 1 : whole;
}

/** "$0.25", "$1234.50", "-$3.05": no thousands separator. */
export function formatCents(cents: number): string {
  const whole = roundCents(cents);
  const abs = Math.abs(whole);
  return `${whole < 0 ? '-' : ''}$${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, '0')}`;
}

// hours as whole hundredths (2.3 h is 230), rounded half up
const toHundredths = (hours: number): number => roundCents(hours * 100);
const hoursText = (hundredths: number): string => `${Math.floor(hundredths / 100)}.${String(hundredths % 100).padStart(2, '0')}`;
const count = (value: number | undefined): number => Math.max(0, Math.floor(finite(value)));
const finite = (value: number | undefined): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** The fee lines of an entry under a schedule, their total, and whether the threshold waives it. */
export function computeFeeLines(entry: FeeEntryValues, schedule: FeeSchedule = DEFAULT_FEE_SCHEDULE): FeeComputation {
  const lineItems: FeeLineItem[] = [];

  const pages = count(entry.paperPages);
  if (pages > 0) {
    lineItems.push({
      kind: 'paper_copies',
      label: `Paper copies (${pages} ${plural(pages, 'page', 'pages')})`,
      quantity: pages,
      unitCents: schedule.copyPerPageCents,
      amountCents: roundCents(pages * schedule.copyPerPageCents),
    });
  }

  const hours = Math.max(0, toHundredths(finite(entry.laborHours)));
  if (hours > 0) {
    const billable = Math.max(0, hours - toHundredths(schedule.laborFreeHours));
    // hundredths × cents per hour is exact; one division by 100 then decides the cent
    lineItems.push({
      kind: 'labor',
      label:
        billable > 0
          ? `Labor (${hoursText(billable)} h above ${schedule.laborFreeHours} h free)`
          : `Labor (${hoursText(hours)} h — within ${schedule.laborFreeHours} h free)`,
      quantity: billable / 100,
      unitCents: schedule.laborPerHourCents,
      amountCents: roundCents((billable * schedule.laborPerHourCents) / 100),
    });
  }

  const items = count(entry.postageItems);
  if (items > 0 && schedule.postagePerItemCents > 0) {
    lineItems.push({
      kind: 'postage',
      label: `Postage (${items} ${plural(items, 'item', 'items')})`,
      quantity: items,
      unitCents: schedule.postagePerItemCents,
      amountCents: roundCents(items * schedule.postagePerItemCents),
    });
  }

  const media = count(entry.mediaCents);
  if (media > 0) lineItems.push({ kind: 'media', label: 'Media (actual cost)', quantity: 1, unitCents: media, amountCents: media });

  const other = count(entry.otherCents);
  if (other > 0) {
    const label = entry.otherLabel?.trim() ?? '';
    lineItems.push({ kind: 'other', label: label === '' ? 'Other (actual cost)' : label, quantity: 1, unitCents: other, amountCents: other });
  }

  const total = lineItems.reduce((sum, line) => sum + line.amountCents, 0);
  const waived = schedule.feeWaiverThresholdCents > 0 && total <= schedule.feeWaiverThresholdCents;
  return { lineItems, amountCents: waived ? 0 : total, waived };
}

/** A fee's stored lines: JSON text or a list as it is; anything else is no lines. */
export function parseFeeLines(stored: unknown): FeeLineItem[] {
  const value = parsedJson(stored);
  return Array.isArray(value) ? (value as FeeLineItem[]) : [];
}

const isFeeStatus = (status: unknown): status is FeeStatus => FEE_STATUSES.includes(status as FeeStatus);

/** Fees counted and summed by status; pending and demanded ones are unpaid too. Others are skipped. */
export function summarizeFees(fees: readonly { status?: string | null; amountCents?: number | null }[]): FeeTally {
  const zero = (): Record<CountedStatus, number> => ({ pending: 0, demanded: 0, paid: 0, waived: 0, unpaid: 0 });
  const tally: FeeTally = { count: zero(), cents: zero(), total: 0 };
  for (const fee of fees) {
    if (!isFeeStatus(fee.status)) continue;
    const cents = typeof fee.amountCents === 'number' && Number.isFinite(fee.amountCents) ? fee.amountCents : 0;
    tally.count[fee.status] += 1;
    tally.cents[fee.status] += cents;
    tally.total += 1;
    if (fee.status === 'pending' || fee.status === 'demanded') {
      tally.count.unpaid += 1;
      tally.cents.unpaid += cents;
    }
  }
  return tally;
}
