// A button bound to one review action: off while refused or busy, with the refusal's
// sentence beside it and naming it for screen readers.
import { useId, type ReactNode } from 'react';
import type { ReviewAction } from './fileGating';

export interface GatedButtonProps {
  action: ReviewAction;
  busy?: boolean;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}

export function GatedButton({ action, busy = false, onClick, className = 'btn btn-small', children }: GatedButtonProps) {
  const noteId = useId();
  const reason = action.enabled ? undefined : action.reason;
  return (
    <span className="rv-gated">
      <button type="button" className={className} disabled={!action.enabled || busy} aria-describedby={reason ? noteId : undefined} onClick={onClick}>
        {children}
      </button>
      {reason && (
        <span id={noteId} className="rv-gated-note">
          {reason}
        </span>
      )}
    </span>
  );
}
