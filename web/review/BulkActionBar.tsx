// The bar over a selection of files: one disposition for all of them, confirmed with how
// many can take it and why the others are skipped.
import { useState } from 'react';
import { InfoTip } from '../kit';
import { bulkConfirmation, bulkEligibility, type BulkDisposition, type BulkRow } from './bulkDecisions';
import { ExemptionTick } from './ExemptionTick';
import type { ExemptionChoice } from './reviewData';
import { BULK_DISPOSITIONS, DISPOSITION_LABELS } from './reviewQueue';

export interface BulkActionBarProps {
  selected: readonly BulkRow[];
  selectableCount: number;
  exemptionOptions: readonly ExemptionChoice[];
  busy: boolean;
  onSelectAll: () => void;
  onClear: () => void;
  onApply: (disposition: BulkDisposition, exemptionIds: string[]) => void;
}

const buttonClass: Record<BulkDisposition, string> = {
  cleared: 'btn btn-small btn-primary',
  needs_redaction: 'btn btn-small',
  withheld: 'btn btn-small btn-danger-quiet',
};

export function BulkActionBar({ selected, selectableCount, exemptionOptions, busy, onSelectAll, onClear, onApply }: BulkActionBarProps) {
  const [choice, setChoice] = useState<BulkDisposition | undefined>();
  const [ticked, setTicked] = useState<string[]>([]);
  const n = selected.length;
  const eligibility = choice ? bulkEligibility(selected, choice) : undefined;
  const eligible = eligibility?.eligible.length ?? 0;
  const choose = (d: BulkDisposition | undefined) => {
    setChoice(d);
    setTicked([]);
  };
  const option = (o: ExemptionChoice) => (
    <ExemptionTick key={o.id} option={o} ticked={ticked} setTicked={setTicked} busy={busy}>
      {o.citation} — {o.label}
    </ExemptionTick>
  );

  return (
    <section className="rv-bulk card card-pad" aria-label="Bulk actions">
      <div className="rv-bulk-head">
        <strong role="status">{n} selected</strong>
        {n < selectableCount && (
          <button type="button" className="btn btn-small btn-quiet" onClick={onSelectAll}>
            Select all {selectableCount}
          </button>
        )}
        <button type="button" className="btn btn-small btn-quiet" onClick={onClear}>
          Clear selection
        </button>
      </div>
      {choice === undefined || eligibility === undefined ? (
        <div className="rv-actions">
          <span>Apply to all selected:</span>
          {BULK_DISPOSITIONS.map((d) => (
            <button key={d} type="button" className={buttonClass[d]} disabled={busy} onClick={() => choose(d)}>
              {DISPOSITION_LABELS[d]}
            </button>
          ))}
          <InfoTip label="About bulk actions">
            Applies your choice to every selected file. Files that can&apos;t take it yet — still being scanned, failed the scan, or already decided — are
            skipped, and you&apos;ll see how many. Each file is still recorded as its own decision.
          </InfoTip>
        </div>
      ) : (
        <div className="rv-bulk-confirm">
          <p className="rv-bulk-line">{bulkConfirmation(choice, n, eligibility)}</p>
          {choice === 'withheld' && (
            <fieldset className="rv-withhold">
              <legend>
                Reasons to keep these private <span className="rv-required">(required)</span>{' '}
                <InfoTip label="About reasons to keep files private" citation="§87(2)">
                  These reasons are applied to every selected file and added to the letters the requester receives. The app never chooses for you — you confirm.
                </InfoTip>
              </legend>
              {exemptionOptions.filter((o) => o.source === 'attorney-pack').map(option)}
              {exemptionOptions.filter((o) => o.source === 'tenant-authored').map(option)}
            </fieldset>
          )}
          <div className="rv-actions">
            <button
              type="button"
              className="btn btn-small btn-primary"
              disabled={busy || eligible === 0 || (choice === 'withheld' && ticked.length === 0)}
              onClick={() => {
                const ids = ticked;
                choose(undefined);
                onApply(choice, ids);
              }}
            >
              {eligible === 0 ? 'Nothing eligible' : `Apply to ${eligible}`}
            </button>
            <button type="button" className="btn btn-small btn-quiet" onClick={() => choose(undefined)}>
              Cancel
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
