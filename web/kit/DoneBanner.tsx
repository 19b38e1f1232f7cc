import { useEffect, useRef } from 'react';
import { Banner } from './Banner';
import { focusElement, focusIsLost } from './pageFocus';

export interface DoneBannerProps {
  /** The write's result (`useWrite`'s `done`): a new object each time it should be said. */
  done: { text: string } | null;
  className?: string;
}

/**
 * A write's result, shown and said politely (an ok banner is a status). When the control
 * that started the write went away or was disabled, focus lands here rather than on the page.
 */
export function DoneBanner({ done, className }: DoneBannerProps) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    if (done !== null && ref.current !== null && focusIsLost()) focusElement(ref.current, { preventScroll: false });
  }, [done]);
  if (done === null) return null;
  return (
    <Banner tone="ok" ref={ref} tabIndex={-1} className={className}>
      {done.text}
    </Banner>
  );
}
