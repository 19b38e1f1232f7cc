export interface PhaseStep {
  id: string;
  label: string;
}

export type PhaseState = 'current' | 'done' | 'upcoming';

export interface PhaseNavProps {
  steps: readonly PhaseStep[];
  currentId: string;
  doneIds?: readonly string[];
  compact?: boolean;
  onSelect?: (id: string) => void;
}

const MARKERS: Record<PhaseState, string> = { current: '●', done: '✓', upcoming: '○' };

export function phaseState(id: string, currentId: string, doneIds: readonly string[]): PhaseState {
  if (id === currentId) return 'current';
  return doneIds.includes(id) ? 'done' : 'upcoming';
}

export function PhaseNav({ steps, currentId, doneIds = [], compact = false, onSelect }: PhaseNavProps) {
  return (
    <nav className="phasenav" aria-label="Phase progress">
      <ol className={compact ? 'phasenav-list phasenav-compact' : 'phasenav-list'}>
        {steps.map((step) => {
          const state = phaseState(step.id, currentId, doneIds);
          const inner = (
            <>
              <span className="phasenav-marker" aria-hidden="true">
                {MARKERS[state]}
              </span>
              <span className="phasenav-label">{step.label}</span>
            </>
          );
          return (
            <li key={step.id} className={`phasenav-step phasenav-${state}`} aria-current={state === 'current' ? 'step' : undefined}>
              {onSelect && state !== 'upcoming' ? (
                <button type="button" className="phasenav-jump" onClick={() => onSelect(step.id)}>
                  {inner}
                </button>
              ) : (
                inner
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
