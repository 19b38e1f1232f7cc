// The period chips shared by the scorecard and the annual report.
import { useId, type ReactNode } from 'react';
import { REPORT_PERIOD_LABELS, REPORT_PRESETS, type ReportPeriod, type ResolvedPeriod } from './periods';
import { FormField } from '../kit';

export interface ReportPeriodPickerProps {
  value: ReportPeriod;
  resolved: ResolvedPeriod;
  onChange: (value: ReportPeriod) => void;
  disabled?: boolean;
  legend?: string;
  hint?: ReactNode;
}

export function ReportPeriodPicker({ value, resolved, onChange, disabled = false, legend = 'Report period', hint }: ReportPeriodPickerProps) {
  const name = useId();
  return (
    <fieldset className="rp-picker card card-pad" disabled={disabled}>
      <legend className="field-label">
        {legend} {hint}
      </legend>
      <div className="rp-chips">
        {REPORT_PRESETS.map((preset) => (
          <label key={preset} className={`rp-chip${value.preset === preset ? ' rp-chip-on' : ''}`}>
            <input type="radio" name={name} value={preset} checked={value.preset === preset} onChange={() => onChange({ ...value, preset })} />
            {REPORT_PERIOD_LABELS[preset]}
          </label>
        ))}
      </div>
      {value.preset === 'custom' ? (
        <div className="rp-range">
          <FormField label="From">
            <input
              type="date"
              value={value.customStart}
              max={value.customEnd || undefined}
              onChange={(e) => onChange({ ...value, customStart: e.target.value })}
            />
          </FormField>
          <FormField label="To">
            <input
              type="date"
              value={value.customEnd}
              min={value.customStart || undefined}
              onChange={(e) => onChange({ ...value, customEnd: e.target.value })}
            />
          </FormField>
        </div>
      ) : null}
      <p className="rp-summary" aria-live="polite">
        Showing <strong>{resolved.label}</strong>
      </p>
    </fieldset>
  );
}
