import { useCallback, useMemo, useState } from 'react';
import { friendlyError } from '../../kit/errors';
import type { ErrorReport } from '../../data/loadAndWrite';

/** A panel's own error line: the failure's friendly text under the panel's title. */
export function usePanelError(): ErrorReport & { text: string | null } {
  const [text, setText] = useState<string | null>(null);
  const showError = useCallback((failure: unknown) => setText(friendlyError(failure)), []);
  const clearError = useCallback(() => setText(null), []);
  return useMemo(() => ({ text, showError, clearError }), [text, showError, clearError]);
}

/** Local date and time of an instant, or the text itself when it does not read. */
export function localDateTime(instant: string): string {
  const at = new Date(instant);
  return Number.isNaN(at.getTime()) ? instant : at.toLocaleString();
}
