import type { ReactNode } from 'react';
import { FormField, InfoTip } from '../../kit';
import type { FeeSchedule } from '../../release/fees';
import { GroupPanelFrame, type GroupPanelProps } from './GroupPanel';
import { DraftNumberInput } from './DraftNumberInput';
import { centsFromDollars, COPY_FEE_CAP_CENTS, dollarsText, numberOrZero } from './settingsForms';

type CentsField = Exclude<keyof FeeSchedule, 'laborFreeHours'>;

export function FeesPanel({ admin, policy }: GroupPanelProps) {
  const fees = policy.feePolicy;
  const set = (patch: Partial<FeeSchedule>) => admin.setPolicy({ ...policy, feePolicy: { ...fees, ...patch } });
  const dollars = (field: CentsField, label: string, tip?: ReactNode) => (
    <div className="field">
      <span className="field-label-row">
        <label className="field-label" htmlFor={`settings-fee-${field}`}>
          {label}
        </label>
        {tip}
      </span>
      <DraftNumberInput
        id={`settings-fee-${field}`}
        className="settings-number"
        min={0}
        step={0.01}
        value={fees[field]}
        parse={centsFromDollars}
        format={dollarsText}
        onValue={(cents) => set({ [field]: cents })}
      />
    </div>
  );
  return (
    <GroupPanelFrame admin={admin} group="fees" heading="Fees">
      <p className="field-hint">
        Default fees for copies, staff time and postage. Drafted for attorney review, not asserted as verified law. A fee never moves a statutory deadline.
      </p>
      <div className="settings-grid">
        {dollars('copyPerPageCents', 'Per-page copy fee ($)')}
        <FormField label="Free staff hours before charging">
          <DraftNumberInput
            className="settings-number"
            min={0}
            step={0.25}
            value={fees.laborFreeHours}
            parse={numberOrZero}
            onValue={(hours) => set({ laborFreeHours: hours })}
          />
        </FormField>
        {dollars('laborPerHourCents', 'Staff rate per hour ($)')}
        {dollars('postagePerItemCents', 'Postage per item ($)')}
        {dollars(
          'feeWaiverThresholdCents',
          'Waive fees at or below ($)',
          <InfoTip label="About fee waiving">
            If a request's calculated fee is at or below this amount, it is recorded as waived ($0). Set 0 to never waive.
          </InfoTip>,
        )}
      </div>
      {fees.copyPerPageCents > COPY_FEE_CAP_CENTS && (
        <p className="settings-warning" role="status">
          ⚠ Above the NY $0.25/page paper cap. Allowed — this is a soft hint, not a hard limit; saving is not blocked.
        </p>
      )}
    </GroupPanelFrame>
  );
}
