// One exemption as a tick box in a form that applies reasons to many files at once.
import type { Dispatch, ReactNode, SetStateAction } from 'react';
import type { ExemptionChoice } from './reviewData';

export interface ExemptionTickProps {
  option: ExemptionChoice;
  ticked: readonly string[];
  setTicked: Dispatch<SetStateAction<string[]>>;
  busy: boolean;
  /** How the form words the option. */
  children: ReactNode;
}

export function ExemptionTick({ option, ticked, setTicked, busy, children }: ExemptionTickProps) {
  return (
    <label className="rv-option">
      <input
        type="checkbox"
        checked={ticked.includes(option.id)}
        disabled={busy}
        onChange={(e) => setTicked((t) => (e.target.checked ? [...t, option.id] : t.filter((id) => id !== option.id)))}
      />
      <span>{children}</span>
    </label>
  );
}
