export interface ToggleSwitchProps {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  /** The id of a hint that describes the switch. */
  describedBy?: string;
  /** Only for screen readers, where a column heading already shows what the switch is for. */
  labelHidden?: boolean;
}

/** A checkbox drawn as a switch; the label is its accessible name and the state reads On or Off. */
export function ToggleSwitch({ label, checked, onChange, disabled = false, describedBy, labelHidden = false }: ToggleSwitchProps) {
  return (
    <label className="toggle" data-disabled={disabled || undefined}>
      <input
        type="checkbox"
        className="toggle-input"
        checked={checked}
        disabled={disabled}
        aria-describedby={describedBy}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      <span className="toggle-track" aria-hidden="true">
        <span className="toggle-thumb" />
      </span>
      <span className={labelHidden ? 'toggle-label sr-only' : 'toggle-label'}>{label}</span>
      <span className="toggle-state" aria-hidden="true">
        {checked ? 'On' : 'Off'}
      </span>
    </label>
  );
}
