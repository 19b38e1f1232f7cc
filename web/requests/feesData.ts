// How a request's fees are written: a new fee from its computed lines, then its demand,
// payment or waiver. The clock entries that go with them are the panel's to write.
import { dataClient, raiseOnErrors } from '../data/dataClient';
import type { FeeComputation } from '../release/fees';
import { sessionTenantId } from '../session/sessionTenant';

const fees = () => dataClient().models.Fee;

/** Records a fee from the lines computed for it; a fee computed as waived is recorded waived. */
export async function recordFee(requestId: string, computed: FeeComputation, note: string): Promise<void> {
  const tenantId = await sessionTenantId();
  raiseOnErrors(
    await fees().create({
      tenantId,
      requestId,
      lineItemsJson: JSON.stringify(computed.lineItems),
      amountCents: computed.amountCents,
      status: computed.waived ? 'waived' : 'pending',
      ...(note === '' ? {} : { note }),
    }),
    'fee create failed',
  );
}

export async function markFeeDemanded(feeId: string, on: string): Promise<void> {
  raiseOnErrors(await fees().update({ id: feeId, status: 'demanded', demandedAt: on }), 'fee demand failed');
}

export async function markFeePaid(feeId: string, on: string): Promise<void> {
  raiseOnErrors(await fees().update({ id: feeId, status: 'paid', paidAt: on }), 'fee paid failed');
}

export async function waiveFee(feeId: string): Promise<void> {
  raiseOnErrors(await fees().update({ id: feeId, status: 'waived' }), 'fee waive failed');
}
