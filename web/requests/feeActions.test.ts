import { describe, expect, it } from 'vitest';
import type { ClockEvent } from '../deadlines/clock';
import { deliveryHeld, demandClockEvent, EMPTY_FEE_ENTRY, feeEntryValues, holdClearingText, paymentClockEvent, waiverClockEvent } from './feeActions';

const TODAY = '2025-03-10';
const demand: ClockEvent = { type: 'fee-prepayment-demand', date: '2025-03-06' };
const payment: ClockEvent = { type: 'fee-payment-received', date: '2025-03-07' };

describe('fee entry as typed', () => {
  it('reads counts as numbers (0 when empty or not a number) and dollars as whole cents above 0', () => {
    expect(
      feeEntryValues({ ...EMPTY_FEE_ENTRY, paperPages: '12', laborHours: 'x', postageItems: '', mediaDollars: '19.99', otherDollars: '-4', otherLabel: '  ' }),
    ).toEqual({ paperPages: 12, laborHours: 0, postageItems: 0, mediaCents: 1999, otherCents: 0 });
    expect(feeEntryValues({ ...EMPTY_FEE_ENTRY, otherDollars: '0.005', otherLabel: ' Courier ' })).toEqual(
      expect.objectContaining({ otherCents: 1, otherLabel: 'Courier' }),
    );
  });
});

describe('clock events of the fee actions', () => {
  it.each([
    ['a first fee', { id: 'a', status: 'pending' }, [], [], true],
    ['a re-demand of a demanded fee', { id: 'a', status: 'demanded' }, [], [demand], false],
    ['a second fee after the first was paid', { id: 'b', status: 'pending' }, [{ id: 'a', status: 'paid' }], [demand, payment], true],
    ['a second fee while the first is still demanded', { id: 'b', status: 'pending' }, [{ id: 'a', status: 'demanded' }], [demand], true],
    ['a retry after the fee update failed behind its demand', { id: 'a', status: 'pending' }, [], [demand], false],
  ] as const)('a demand of %s', (_name, fee, others, events, records) => {
    expect(demandClockEvent(fee, [fee, ...others], events, TODAY)).toEqual(records ? { type: 'fee-prepayment-demand', date: TODAY } : null);
  });

  it.each([
    ['a demanded fee while the demand is unanswered', 'demanded', [demand], true],
    ['a pending fee while another fee is demanded', 'pending', [demand], false],
    ['a demanded fee after a payment was recorded', 'demanded', [demand, payment], false],
    ['a demanded fee with no demand on the clock', 'demanded', [], false],
    ['a demanded fee after a payment and a second demand', 'demanded', [demand, payment, demand], true],
  ] as const)('payment and waiver of %s', (_name, status, events, records) => {
    const paid = paymentClockEvent({ status }, events, TODAY);
    const waived = waiverClockEvent({ status }, events, TODAY);
    if (!records) {
      expect(paid).toBeNull();
      expect(waived).toBeNull();
      return;
    }
    expect(paid).toEqual({ type: 'fee-payment-received', date: TODAY });
    // the engine's payment event clears the hold; its reason says no money came in
    expect(waived).toEqual({ type: 'fee-payment-received', date: TODAY, reason: 'Fee waived' });
  });
});

describe('the delivery hold', () => {
  it.each([
    ['the clock holds it', true, [{ status: 'paid' }], true],
    ['a fee is still demanded', false, [{ status: 'paid' }, { status: 'demanded' }], true],
    ['every demanded fee was paid or waived', false, [{ status: 'paid' }, { status: 'waived' }, { status: 'pending' }], false],
  ] as const)('is on when %s', (_name, clock, fees, held) => {
    expect(deliveryHeld(clock, fees)).toBe(held);
  });

  it.each([
    ['held by the clock alone', [{ status: 'paid', amountCents: 500 }], 'recording payment clears it.'],
    [
      'one fee demanded',
      [
        { status: 'demanded', amountCents: 1250, demandedAt: '2026-12-01' },
        { status: 'pending', amountCents: 300 },
      ],
      'still unpaid: $12.50 (demanded 2026-12-01); recording its payment or waiving it clears the hold.',
    ],
    [
      'two fees demanded: paying one does not clear it',
      [
        { status: 'demanded', amountCents: 1250, demandedAt: '2026-12-01' },
        { status: 'demanded', amountCents: 500 },
      ],
      'still unpaid: $12.50 (demanded 2026-12-01) and $5.00; the hold clears once each is paid or waived.',
    ],
  ] as const)('says what clears it when %s', (_name, fees, text) => {
    expect(holdClearingText(fees)).toBe(text);
  });
});
