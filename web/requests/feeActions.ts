// What the fee panel's form and actions decide before they write: the entry as typed
// turned into numbers, which fee may take which action, and which clock event (if any)
// an action records so that the release hold follows the fees.
import type { ClockEvent } from '../deadlines/clock';
import { roundCents, type FeeEntryValues } from '../release/fees';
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

const has = (events: readonly ClockEvent[], type: string) => events.some((e) => e.type === type);

/** A demand records the prepayment demand on the clock once per request. */
export function demandClockEvent(events: readonly ClockEvent[], today: string): ClockEvent | null {
  return has(events, 'fee-prepayment-demand') ? null : { type: 'fee-prepayment-demand', date: today };
}

// The demand this fee answers is still outstanding on the clock: the fee was demanded,
// and the request has a demand and no payment yet.
const answersOutstandingDemand = (fee: Pick<PageFee, 'status'>, events: readonly ClockEvent[]) =>
  fee.status === 'demanded' && has(events, 'fee-prepayment-demand') && !has(events, 'fee-payment-received');

/**
 * A payment clears the hold only when it answers a demand: paying a fee that was never
 * demanded leaves another fee's outstanding demand holding delivery.
 */
export function paymentClockEvent(fee: Pick<PageFee, 'status'>, events: readonly ClockEvent[], today: string): ClockEvent | null {
  return answersOutstandingDemand(fee, events) ? { type: 'fee-payment-received', date: today } : null;
}

export const WAIVED_PAYMENT_REASON = 'Fee waived';

/**
 * Waiving a demanded fee leaves nothing to prepay, so it clears the hold the way a
 * payment does; the reason says it was a waiver, not money received.
 */
export function waiverClockEvent(fee: Pick<PageFee, 'status'>, events: readonly ClockEvent[], today: string): ClockEvent | null {
  return answersOutstandingDemand(fee, events) ? { type: 'fee-payment-received', date: today, reason: WAIVED_PAYMENT_REASON } : null;
}
