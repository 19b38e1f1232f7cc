import { useCallback } from 'react';

// Custom properties on the root with the measured heights of the sticky bars; the
// stylesheet keeps a page's own bar and anything scrolled into view below them.
export const TOPBAR_HEIGHT = '--topbar-height';
export const PAGE_BAR_HEIGHT = '--page-bar-height';
export type StickyBarProperty = typeof TOPBAR_HEIGHT | typeof PAGE_BAR_HEIGHT;

/** A ref for a sticky bar that publishes its height (it wraps to more rows on narrow windows) while it is shown. */
export function useStickyBarHeight(property: StickyBarProperty): (element: HTMLElement | null) => (() => void) | undefined {
  return useCallback(
    (element: HTMLElement | null) => {
      if (element === null) return undefined;
      const root = document.documentElement.style;
      const publish = () => root.setProperty(property, `${element.getBoundingClientRect().height}px`);
      publish();
      const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(publish);
      observer?.observe(element);
      return () => {
        observer?.disconnect();
        root.removeProperty(property);
      };
    },
    [property],
  );
}
