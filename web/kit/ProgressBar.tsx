export type ProgressTone = 'neutral' | 'ok' | 'warn' | 'over';

export interface ProgressBarProps {
  /** Missing or not finite: the bar is indeterminate. */
  value?: number | null;
  max?: number;
  tone?: ProgressTone;
  label: string;
  valueText?: string;
}

export interface ProgressMeasure {
  /** Clamped to 0..max; undefined while indeterminate. */
  now: number | undefined;
  /** Fill width in percent. */
  percent: number;
}

export function progressMeasure(value: number | null | undefined, max: number): ProgressMeasure {
  if (value === null || value === undefined || !Number.isFinite(value)) return { now: undefined, percent: 0 };
  if (!(max > 0)) return { now: 0, percent: 0 };
  const now = Math.min(Math.max(value, 0), max);
  return { now, percent: (now / max) * 100 };
}

export function ProgressBar({ value, max = 1, tone = 'neutral', label, valueText }: ProgressBarProps) {
  const { now, percent } = progressMeasure(value, max);
  const indeterminate = now === undefined;
  const className = ['progressbar', `progressbar-${tone}`, indeterminate && 'is-indeterminate'].filter(Boolean).join(' ');
  return (
    <div className={className} role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={max} aria-valuenow={now} aria-valuetext={valueText}>
      <span className="progressbar-fill" aria-hidden="true" style={indeterminate ? undefined : { width: `${percent}%` }} />
    </div>
  );
}
