// The request page's fees: the fees assessed so far with their actions (demand
// prepayment, payment received, waive), the entry form with its live preview, and the
// hold on delivery while a prepayment demand is unanswered. Demands and payments are
// clock events and go through the page's one clock write.
import { useMemo, useState } from 'react';
import type { ClockEvent } from '../deadlines/clock';
import { Banner, DoneBanner, FormField, InfoTip, ScrollTable, focusWhenShown } from '../kit';
import { UserFacingError } from '../kit/errors';
import { FEE_STATUS_LABELS } from '../kit/labels';
import { computeFeeLines, formatCents, parseFeeLines, parseFeeSchedule, type FeeComputation } from '../release/fees';
import { CALENDAR_UNAVAILABLE_TEXT } from './ClockPanels';
import { appendAndRecord, parseClockEvents } from './clockWrite';
import {
  deliveryHeld,
  demandClockEvent,
  EMPTY_FEE_ENTRY,
  feeEntryValues,
  feeIsOpen,
  holdClearingText,
  NO_FEE_BASIS_TEXT,
  paymentClockEvent,
  waiverClockEvent,
  type FeeEntry,
} from './feeActions';
import type { RequestPanelProps } from './panelContract';
import { markFeeDemanded, markFeePaid, recordFee, waiveFee } from './feesData';
import type { PageFee } from './requestPageData';

const DASH = '—';

export interface FeesPanelProps {
  fees: readonly PageFee[];
  busy: boolean;
  /** Demand, payment and waiver also write the clock: off until the agency's calendar is read. */
  clockReady: boolean;
  releaseHeld: boolean;
  preview: FeeComputation;
  entry: FeeEntry;
  entryOpen: boolean;
  onEntryChange: (change: Partial<FeeEntry>) => void;
  onOpen: () => void;
  onDemand: (fee: PageFee) => void;
  onPaid: (fee: PageFee) => void;
  onWaive: (fee: PageFee) => void;
  onReset: () => void;
  onRecord: () => void;
  /** Off for roles that read fees only: no fee actions, no new fee. */
  mayWrite?: boolean;
  /** The last fee write's result, said here beside the fees it changed. */
  done?: { text: string } | null;
}

function statusText(fee: PageFee): string {
  const status = fee.status ?? '';
  let text = status === '' ? DASH : Object.hasOwn(FEE_STATUS_LABELS, status) ? (FEE_STATUS_LABELS[status] ?? status) : status;
  if (fee.demandedAt) text += ` · demanded ${fee.demandedAt}`;
  if (fee.paidAt) text += ` · paid ${fee.paidAt}`;
  return text;
}

function basisText(fee: PageFee): string {
  const labels = parseFeeLines(fee.lineItemsJson)
    .map((line) => (typeof line === 'object' && line !== null && typeof line.label === 'string' ? line.label : ''))
    .filter((label) => label !== '');
  if (labels.length > 0) return labels.join('; ');
  return fee.note ?? '';
}

const ENTRY_FIELDS: readonly { key: keyof FeeEntry; label: string; type: 'number' | 'text'; step?: string }[] = [
  { key: 'paperPages', label: 'Paper pages', type: 'number' },
  { key: 'laborHours', label: 'Labor hours', type: 'number', step: '0.25' },
  { key: 'postageItems', label: 'Postage items', type: 'number' },
  { key: 'mediaDollars', label: 'Media cost ($)', type: 'number', step: '0.01' },
  { key: 'otherDollars', label: 'Other cost ($)', type: 'number', step: '0.01' },
  { key: 'otherLabel', label: 'Other label', type: 'text' },
  { key: 'note', label: 'Note', type: 'text' },
];

export function FeesPanel({
  fees,
  busy,
  clockReady,
  releaseHeld,
  preview,
  entry,
  entryOpen,
  onEntryChange,
  onOpen,
  onDemand,
  onPaid,
  onWaive,
  onReset,
  onRecord,
  mayWrite = true,
  done = null,
}: FeesPanelProps) {
  const actionsOff = busy || !clockReady;
  return (
    <div className="rd-fees">
      <h2>Fees &amp; prepayment</h2>
      <DoneBanner done={done} />
      {releaseHeld && (
        <Banner tone="warn" className="rd-fee-hold">
          Delivery is on hold until prepayment is received — {holdClearingText(fees)} This only holds delivery; it doesn't change any legal deadline.{' '}
          <InfoTip label="Why delivery can be held for prepayment">
            When prepayment has been requested, records aren't delivered until you record that payment was received. The statutory deadlines keep running either
            way.
          </InfoTip>
        </Banner>
      )}
      <ScrollTable label="Fees">
        <table className="ledger">
          <thead>
            <tr>
              <th scope="col">Amount</th>
              <th scope="col">Status</th>
              <th scope="col">Basis</th>
              <th scope="col">Actions</th>
            </tr>
          </thead>
          <tbody>
            {fees.map((fee) => (
              <tr key={fee.id}>
                <td className="mono">{formatCents(fee.amountCents)}</td>
                <td className="rd-fee-status">{statusText(fee)}</td>
                <td>{basisText(fee)}</td>
                <td>
                  {mayWrite && feeIsOpen(fee) && (
                    <span className="rd-fee-actions">
                      <button type="button" className="btn btn-sm" disabled={actionsOff} onClick={() => onDemand(fee)}>
                        {fee.status === 'demanded' ? 'Re-demand' : 'Send demand'}
                      </button>
                      <button type="button" className="btn btn-sm" disabled={actionsOff} onClick={() => onPaid(fee)}>
                        Payment received
                      </button>
                      <button type="button" className="btn btn-sm" disabled={actionsOff} onClick={() => onWaive(fee)}>
                        Waive
                      </button>
                    </span>
                  )}
                </td>
              </tr>
            ))}
            {fees.length === 0 && (
              <tr>
                <td colSpan={4} className="muted">
                  No fees assessed.
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </ScrollTable>
      {entryOpen ? (
        <form
          ref={focusWhenShown}
          className="rd-fee-entry"
          onSubmit={(e) => {
            e.preventDefault();
            if (!busy) onRecord();
          }}
        >
          <fieldset disabled={busy}>
            <legend className="sr-only">Calculate a fee</legend>
            <div className="field-row rd-fee-fields">
              {ENTRY_FIELDS.map((f) => (
                <FormField key={f.key} label={f.label}>
                  <input
                    type={f.type}
                    {...(f.type === 'number' ? { min: 0, step: f.step, inputMode: 'decimal' as const } : {})}
                    value={entry[f.key]}
                    onChange={(e) => onEntryChange({ [f.key]: e.target.value })}
                  />
                </FormField>
              ))}
            </div>
            {preview.lineItems.length > 0 && (
              <table className="ledger rd-fee-preview" aria-label="Fee preview">
                <tbody>
                  {preview.lineItems.map((line, i) => (
                    <tr key={i}>
                      <td>{line.label}</td>
                      <td className="mono">{formatCents(line.amountCents)}</td>
                    </tr>
                  ))}
                  <tr className="rd-fee-total">
                    <th scope="row">Total{preview.waived ? ' — waived (at/under threshold)' : ''}</th>
                    <td className="mono">{formatCents(preview.amountCents)}</td>
                  </tr>
                </tbody>
              </table>
            )}
            <div className="rd-record-actions">
              <button type="submit" className="btn btn-primary">
                Record fee
              </button>
              <button type="button" className="btn btn-quiet" onClick={onReset}>
                Cancel
              </button>
            </div>
          </fieldset>
        </form>
      ) : (
        mayWrite && (
          <button type="button" className="btn btn-quiet" disabled={busy} onClick={onOpen}>
            Calculate a fee…
          </button>
        )
      )}
      <p className="muted">
        Rates come from your fee settings (for example $0.25 per page, first 2 hours of staff time free).{' '}
        <InfoTip label="About these fee rates" variant="warn" citation="§87(1)(b)">
          These default rates are drafted for your attorney to review and can be adjusted in your settings. Ledgrove records fees only — your finance office
          collects the money.
        </InfoTip>
      </p>
    </div>
  );
}

/** What a demand did: the service mails the fee-estimate letter to the requester's address, when there is one. */
export function demandDoneText(fee: Pick<PageFee, 'amountCents'>, requesterEmail: string | null | undefined): string {
  const to = requesterEmail?.trim() ?? '';
  const letter =
    to === ''
      ? 'the request has no email address, so the fee-estimate letter is saved with the request for you to send.'
      : `the fee-estimate letter with the amount and how to pay is mailed to ${to}.`;
  return `Prepayment of ${formatCents(fee.amountCents ?? 0)} demanded; ${letter}`;
}

/** The fees slot of the request page: the panel with the page's fee handlers. */
export function RequestFeesPanel({ request, loaded, clockState, tenant, clock, today, busy, runWrite, gates }: RequestPanelProps) {
  const [entry, setEntry] = useState<FeeEntry>({ ...EMPTY_FEE_ENTRY });
  const [entryOpen, setEntryOpen] = useState(false);
  const [done, setDone] = useState<{ text: string } | null>(null);
  const schedule = useMemo(() => parseFeeSchedule(tenant?.feeScheduleJson), [tenant]);
  const preview = computeFeeLines(feeEntryValues(entry), schedule);
  const events = parseClockEvents(request.clockEventsJson);
  const reset = () => {
    setEntry({ ...EMPTY_FEE_ENTRY });
    setEntryOpen(false);
  };

  const recordOnClock = async (event: ClockEvent | null) => {
    if (event === null) return;
    if (clock === undefined) throw new UserFacingError(CALENDAR_UNAVAILABLE_TEXT);
    await appendAndRecord(request, event, clock);
  };

  // each fee write says what it did; the form or button pressed is gone, so focus goes to that message
  const write = async (work: () => Promise<void>, doneText: string) => {
    setDone(null);
    if (await runWrite(work)) setDone({ text: doneText });
  };

  const onRecord = () =>
    void write(
      async () => {
        // the same conversion and schedule as the preview the clerk is looking at
        const computed = computeFeeLines(feeEntryValues(entry), schedule);
        if (computed.lineItems.length === 0) throw new UserFacingError(NO_FEE_BASIS_TEXT);
        await recordFee(request.id, computed, entry.note.trim());
        reset();
      },
      `Fee recorded: ${formatCents(preview.amountCents)}${preview.waived ? ' (waived)' : ''}.`,
    );

  const onDemand = (fee: PageFee) =>
    void write(
      async () => {
        // the clock first: a refused clock write leaves the fee as it was
        await recordOnClock(demandClockEvent(fee, loaded.fees ?? [], events, today));
        await markFeeDemanded(fee.id, today);
      },
      demandDoneText(fee, request.requesterEmail),
    );

  const onPaid = (fee: PageFee) =>
    void write(
      async () => {
        await markFeePaid(fee.id, today);
        await recordOnClock(paymentClockEvent(fee, events, today));
      },
      `Payment of ${formatCents(fee.amountCents ?? 0)} recorded.`,
    );

  const onWaive = (fee: PageFee) =>
    void write(
      async () => {
        await waiveFee(fee.id);
        await recordOnClock(waiverClockEvent(fee, events, today));
      },
      `Fee of ${formatCents(fee.amountCents ?? 0)} waived.`,
    );

  return (
    <FeesPanel
      fees={loaded.fees ?? []}
      busy={busy}
      clockReady={clock !== undefined}
      releaseHeld={deliveryHeld(clockState?.releaseHeld, loaded.fees ?? [])}
      preview={preview}
      entry={entry}
      entryOpen={entryOpen}
      onEntryChange={(change) => setEntry((e) => ({ ...e, ...change }))}
      onOpen={() => setEntryOpen(true)}
      onDemand={onDemand}
      onPaid={onPaid}
      onWaive={onWaive}
      onReset={reset}
      onRecord={onRecord}
      mayWrite={gates.mayFees}
      done={done}
    />
  );
}
