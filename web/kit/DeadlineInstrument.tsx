import type { ReactNode } from 'react';
import { LIGHT_WORDS } from '../deadlines/lightWords';

export type InstrumentState = 'ok' | 'warn' | 'over';

export interface DeadlineInstrumentProps {
  state: InstrumentState;
  /** The word after the label, when the state's own would mislead (a clock that has stopped). */
  stateWord?: string | undefined;
  big: ReactNode;
  label?: string;
  unit?: ReactNode;
  dueDate?: ReactNode;
  citation?: ReactNode;
  compact?: boolean;
}

export function DeadlineInstrument({ state, stateWord, big, label = 'Deadline', unit, dueDate, citation, compact = false }: DeadlineInstrumentProps) {
  const className = ['instrument', `instrument-${state}`, compact && 'instrument-compact'].filter(Boolean).join(' ');
  return (
    <div className={className} data-state={state}>
      <div className="instrument-label mono">
        {label} · {stateWord ?? LIGHT_WORDS[state]}
      </div>
      <div className="instrument-big mono">
        {big}
        {unit !== undefined && (
          <>
            {' '}
            <span className="instrument-unit">{unit}</span>
          </>
        )}
      </div>
      {dueDate !== undefined && <div className="instrument-due mono">{dueDate}</div>}
      {citation !== undefined && <div className="instrument-cite mono">{citation}</div>}
    </div>
  );
}
