import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Banner } from './Banner';
import { friendlyError } from './errors';
import { focusElement } from './pageFocus';

export interface ErrorBannerProps {
  text: string | null;
  title?: ReactNode;
  className?: string;
}

/**
 * A refusal or failure, said at once (an alert) and brought to the user: each new text
 * scrolls the banner into view and takes focus, so a refusal of something pressed far
 * down a page is not left at the top of a page scrolled away.
 */
export function ErrorBanner({ text, title, className }: ErrorBannerProps) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    if (text !== null && ref.current !== null) focusElement(ref.current, { preventScroll: false });
  }, [text]);
  if (text === null) return null;
  return (
    <Banner tone="over" title={title} ref={ref} tabIndex={-1} className={className}>
      {text}
    </Banner>
  );
}

/**
 * A screen's one error banner: a new failure replaces the text shown, so two
 * failures never stack up as two banners.
 */
export function useErrorBanner() {
  const [text, setText] = useState<string | null>(null);
  const showError = useCallback((failure: unknown) => setText(friendlyError(failure)), []);
  const clearError = useCallback(() => setText(null), []);
  const banner = <ErrorBanner text={text} />;
  return { errorText: text, showError, clearError, banner };
}
