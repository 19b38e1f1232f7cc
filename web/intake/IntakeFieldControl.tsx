import { FormField } from '../kit';
import type { IntakeAnswerValue, IntakeField } from './intakeFields';

export interface IntakeFieldControlProps {
  field: IntakeField;
  value: IntakeAnswerValue | undefined;
  onChange: (value: IntakeAnswerValue) => void;
  disabled?: boolean;
}

export function intakeControlId(key: string): string {
  return `intake-custom-${key}`;
}

/** One agency field on the staff form. Every control but the check box yields text. */
export function IntakeFieldControl({ field, value, onChange, disabled = false }: IntakeFieldControlProps) {
  const id = intakeControlId(field.key);
  const text = typeof value === 'string' ? value : '';

  if (field.type === 'checkbox') {
    const hintId = `${id}-hint`;
    return (
      <div className="field field-row">
        <input
          type="checkbox"
          id={id}
          checked={value === true}
          required={field.required}
          disabled={disabled}
          aria-describedby={field.helpText !== undefined ? hintId : undefined}
          onChange={(e) => onChange(e.currentTarget.checked)}
        />
        <label className="field-label" htmlFor={id}>
          {field.label}
          {field.required && (
            <span className="req-asterisk" aria-hidden="true">
              {' *'}
            </span>
          )}
        </label>
        {field.helpText !== undefined && (
          <span className="field-hint" id={hintId}>
            {field.helpText}
          </span>
        )}
      </div>
    );
  }

  const common = {
    id,
    required: field.required,
    disabled,
    value: text,
  };
  let control;
  switch (field.type) {
    case 'textarea':
      control = <textarea {...common} onChange={(e) => onChange(e.currentTarget.value)} />;
      break;
    case 'select':
      control = (
        <select {...common} onChange={(e) => onChange(e.currentTarget.value)}>
          <option value="">choose…</option>
          {(field.options ?? []).map((option, index) => (
            // options may repeat, so the position keeps keys unique
            <option key={`${index}:${option}`} value={option}>
              {option}
            </option>
          ))}
        </select>
      );
      break;
    case 'date':
    case 'number':
    case 'text':
      control = <input {...common} type={field.type} onChange={(e) => onChange(e.currentTarget.value)} />;
      break;
  }
  return (
    <FormField label={field.label} required={field.required} hint={field.helpText}>
      {control}
    </FormField>
  );
}
