import { useState, type InputHTMLAttributes } from 'react';

export interface DraftNumberInputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'type'> {
  value: number;
  onValue: (value: number) => void;
  /** the typed text as a value (default: the number, NaN when it is none) */
  parse?: (typed: string) => number;
  /** the value as shown (default: the number itself) */
  format?: (value: number) => string;
}

const asNumber = (typed: string) => (typed.trim() === '' ? Number.NaN : Number(typed));

/**
 * A number field that keeps what is typed while it parses to the stored value, so a
 * formatted display ("0.20") never rewrites a half-typed entry ("0.2").
 */
export function DraftNumberInput({ value, onValue, parse = asNumber, format = String, ...rest }: DraftNumberInputProps) {
  const [typed, setTyped] = useState<string | undefined>(undefined);
  const same = (a: number, b: number) => Object.is(a, b) || a === b;
  const shown = typed !== undefined && same(parse(typed), value) ? typed : Number.isNaN(value) ? '' : format(value);
  return (
    <input
      {...rest}
      type="number"
      value={shown}
      onChange={(e) => {
        const next = e.currentTarget.value;
        setTyped(next);
        onValue(parse(next));
      }}
      onBlur={(e) => {
        setTyped(undefined);
        rest.onBlur?.(e);
      }}
    />
  );
}
