import { useEffect, useRef, useState } from 'react';

const COPIED_MS = 1500;

/** What the last copy did, shown on its button for a moment. */
export type CopyOutcome = 'idle' | 'copied' | 'failed';

/** The button's text for an outcome. */
export const copyLabel = (outcome: CopyOutcome): string => (outcome === 'copied' ? 'Copied' : outcome === 'failed' ? 'Copy failed' : 'Copy');

/**
 * "Copied" for a moment once the clipboard took the text, "Copy failed" when it refused or
 * there is none (a page without clipboard access); a second copy starts the moment again.
 */
export function useCopied(): { outcome: CopyOutcome; copy: (text: string) => void } {
  const [outcome, setOutcome] = useState<CopyOutcome>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = (next: CopyOutcome) => {
    setOutcome(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOutcome('idle'), COPIED_MS);
  };
  const copy = (text: string) => {
    const clipboard = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
    if (clipboard === undefined || typeof clipboard.writeText !== 'function') return show('failed');
    clipboard.writeText(text).then(
      () => show('copied'),
      () => show('failed'),
    );
  };
  return { outcome, copy };
}

export interface CopyFieldProps {
  label: string;
  value: string;
  multiline?: boolean;
}

export function CopyField({ label, value, multiline = false }: CopyFieldProps) {
  const { outcome, copy } = useCopied();
  return (
    <div className="copy-field">
      <div className="copy-field-head">
        <span className="field-label">{label}</span>
        <button type="button" className="btn btn-quiet btn-sm" aria-label={`${copyLabel(outcome)} ${label}`} onClick={() => copy(value)}>
          {copyLabel(outcome)}
        </button>
      </div>
      {multiline ? <pre className="copy-field-value mono">{value}</pre> : <div className="copy-field-value mono copy-field-wrap">{value}</div>}
    </div>
  );
}
