import { useCallback, useState } from 'react';
import { Banner } from './Banner';
import { friendlyError } from './errors';

/**
 * A screen's one error banner: a new failure replaces the text shown, so two
 * failures never stack up as two banners.
 */
export function useErrorBanner() {
  const [text, setText] = useState<string | null>(null);
  const showError = useCallback((failure: unknown) => setText(friendlyError(failure)), []);
  const clearError = useCallback(() => setText(null), []);
  const banner = text === null ? null : <Banner tone="over">{text}</Banner>;
  return { errorText: text, showError, clearError, banner };
}
