import { useEffect, useRef, useState } from 'react';

const COPIED_MS = 1500;

/** "Copied" for a moment after a copy; a second copy starts the moment again. */
export function useCopied(): { copied: boolean; copy: (text: string) => void } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = (text: string) => {
    void navigator.clipboard?.writeText(text).catch(() => undefined);
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return { copied, copy };
}

export interface CopyFieldProps {
  label: string;
  value: string;
  multiline?: boolean;
}

export function CopyField({ label, value, multiline = false }: CopyFieldProps) {
  const { copied, copy } = useCopied();
  return (
    <div className="copy-field">
      <div className="copy-field-head">
        <span className="field-label">{label}</span>
        <button type="button" className="btn btn-quiet btn-sm" aria-label={`${copied ? 'Copied' : 'Copy'} ${label}`} onClick={() => copy(value)}>
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      {multiline ? <pre className="copy-field-value mono">{value}</pre> : <div className="copy-field-value mono copy-field-wrap">{value}</div>}
    </div>
  );
}
