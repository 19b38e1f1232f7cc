import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Banner } from './Banner';
import { errorTitleFor, friendlyError } from './errors';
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
    <Banner tone="over" title={errorTitleFor(text, title)} ref={ref} tabIndex={-1} className={className}>
      {text}
    </Banner>
  );
}

/**
 * A screen's one error banner: a new failure replaces the text shown, so two
 * failures never stack up as two banners. A failure may name the place on the screen
 * where the action started (a card, a panel); the screen shows it there, so the refusal
 * appears where the user is: `textAt(place)` for places always on the screen, `placedIn`
 * where places come and go. `banner` shows every failure, for screens that keep one place.
 */
export function useErrorBanner() {
  const [shown, setShown] = useState<{ text: string; at: string | undefined } | null>(null);
  const showError = useCallback((failure: unknown, at?: string) => setShown({ text: friendlyError(failure), at }), []);
  const clearError = useCallback(() => setShown(null), []);
  const text = shown?.text ?? null;
  /** The failure's text if it belongs at `place` (undefined: the screen's own, top place). */
  const textAt = useCallback((place: string | undefined) => (shown !== null && shown.at === place ? shown.text : null), [shown]);
  /**
   * Where the failure shows when its place may have left the screen (a decided card, a
   * closed panel): at that place while `onScreen` says it is there, else in the screen's own.
   */
  const placedIn = useCallback(
    (onScreen: (place: string) => boolean) => {
      const place = shown?.at !== undefined && onScreen(shown.at) ? shown.at : undefined;
      return {
        screenText: place === undefined ? text : null,
        textAt: (at: string) => (place === at ? text : null),
      };
    },
    [shown, text],
  );
  const banner = <ErrorBanner text={text} />;
  return { errorText: text, textAt, placedIn, showError, clearError, banner };
}
