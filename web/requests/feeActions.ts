// What the fee panel's form and actions decide before they write: the entry as typed
// turned into numbers, which fee may take which action, and which clock event (if any)
// an action records so that the release hold follows the fees.
import type { ClockEvent } from '../deadlines/clock';
import { formatCents, roundCents, type FeeEntryValues } from '../release/fees';
import type { PageFee } from './requestPageData';

/** The entry form as typed. */
export interface FeeEntry {
  paperPages: string;
  laborHours: string;
  postageItems: string;
  mediaDollars: string;
  otherDollars: string;
  otherLabel: string;
  note: string;
}

export const EMPTY_FEE_ENTRY: Readonly<FeeEntry> = Object.freeze({
  paperPages: '',
  laborHours: '',
  postageItems: '',
  mediaDollars: '',
  otherDollars: '',
  otherLabel: '',
  note: '',
});

export const NO_FEE_BASIS_TEXT = 'Enter at least one fee basis (pages, labor, postage, media, or other).';

const typedNumber = (text: string): number => {
  const value = text.trim() === '' ? 0 : Number(text);
  return Number.isFinite(value) ? value : 0;
};

const dollarsToCents = (text: string): number => {
  const value = text.trim() === '' ? 0 : Number(text);
  return Number.isFinite(value) && value > 0 ? roundCents(value * 100) : 0;
};

/** The same conversion for the live preview and the record action. */
export function feeEntryValues(entry: FeeEntry): FeeEntryValues {
  const label = entry.otherLabel.trim();
  return {
    paperPages: typedNumber(entry.paperPages),
    laborHours: typedNumber(entry.laborHours),
    postageItems: typedNumber(entry.postageItems),
    mediaCents: dollarsToCents(entry.mediaDollars),
    otherCents: dollarsToCents(entry.otherDollars),
    ...(label === '' ? {} : { otherLabel: label }),
  };
}

/** Paid and waived fees are final: they offer no action. */
export const feeIsOpen = (fee: Pick<PageFee, 'status'>): boolean => fee.status !== 'paid' && fee.status !== 'waived';

const count = (events: readonly ClockEvent[], type: string) => events.filter((e) => e.type === type).length;

/**
 * Delivery waits while any demanded fee is unpaid: a fee still `demanded`, or a demand on
 * the clock that no payment answered (the service refuses to assemble or send on the same rule).
 */
export const deliveryHeld = (releaseHeld: boolean | undefined, fees: readonly Pick<PageFee, 'status'>[]): boolean =>
  releaseHeld === true || fees.some((f) => f.status === 'demanded');

/**
 * What clears the hold, by the fees it waits on: every demanded fee still unpaid is named,
 * since paying one leaves the others holding delivery.
 */
export function holdClearingText(fees: readonly Pick<PageFee, 'status' | 'amountCents' | 'demandedAt'>[]): string {
  const unpaid = fees
    .filter((f) => f.status === 'demanded')
    .map((f) => `${formatCents(f.amountCents ?? 0)}${f.demandedAt ? ` (demanded ${f.demandedAt})` : ''}`);
  if (unpaid.length === 0) return 'recording payment clears it.';
  if (unpaid.length === 1) return `still unpaid: ${unpaid[0]}; recording its payment or waiving it clears the hold.`;
  return `still unpaid: ${unpaid.slice(0, -1).join(', ')} and ${unpaid.at(-1)}; the hold clears once each is paid or waived.`;
}

/** Demands on the clock that no payment (or waiver) has answered yet. */
export const outstandingDemands = (events: readonly ClockEvent[]): number =>
  Math.max(0, count(events, 'fee-prepayment-demand') - count(events, 'fee-payment-received'));

/**
 * Each fee's first demand records one demand on the clock, so a demand after an earlier
 * fee was paid holds delivery again. Nothing is recorded when the outstanding demands
 * already cover every demanded fee and this one (a re-demand, or a retry after the fee
 * update failed behind a recorded demand).
 */
export function demandClockEvent(
  fee: Pick<PageFee, 'id' | 'status'>,
  fees: readonly Pick<PageFee, 'id' | 'status'>[],
  events: readonly ClockEvent[],
  today: string,
): ClockEvent | null {
  if (fee.status !== 'pending') return null;
  const otherDemanded = fees.filter((f) => f.id !== fee.id && f.status === 'demanded').length;
  return outstandingDemands(events) > otherDemanded ? null : { type: 'fee-prepayment-demand', date: today };
}

// The fee was demanded and a demand is still outstanding on the clock for it to answer.
const answersOutstandingDemand = (fee: Pick<PageFee, 'status'>, events: readonly ClockEvent[]) => fee.status === 'demanded' && outstandingDemands(events) > 0;

/**
 * A payment answers one demand: paying a fee that was never demanded leaves another fee's
 * outstanding demand holding delivery.
 */
export function paymentClockEvent(fee: Pick<PageFee, 'status'>, events: readonly ClockEvent[], today: string): ClockEvent | null {
  return answersOutstandingDemand(fee, events) ? { type: 'fee-payment-received', date: today } : null;
}

export const WAIVED_PAYMENT_REASON = 'Fee waived';

/**
 * Waiving a demanded fee leaves nothing to prepay, so it answers its demand the way a
 * payment does; the reason says it was a waiver, not money received.
 */
export function waiverClockEvent(fee: Pick<PageFee, 'status'>, events: readonly ClockEvent[], today: string): ClockEvent | null {
  return answersOutstandingDemand(fee, events) ? { type: 'fee-payment-received', date: today, reason: WAIVED_PAYMENT_REASON } : null;
}
