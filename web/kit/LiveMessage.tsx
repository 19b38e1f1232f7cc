import { useEffect, useState, type ReactNode } from 'react';

export interface LiveMessageProps {
  id?: string;
  children?: ReactNode;
}

/**
 * A polite live region for a message that comes and goes with a form's state, such as
 * why its button is disabled. The region is in the page one render before its first
 * text, so screen readers say that text too.
 */
export function LiveMessage({ id, children }: LiveMessageProps) {
  const [ready, setReady] = useState(false);
  useEffect(() => setReady(true), []);
  return (
    <div id={id} aria-live="polite">
      {ready ? children : null}
    </div>
  );
}
