import { useEffect, useRef, type RefObject } from 'react';

/** Focuses an element that is not focusable by itself (a heading, a message, a region). */
export function focusElement(element: HTMLElement, options: FocusOptions = { preventScroll: true }): void {
  if (element.tabIndex < 0 && !element.hasAttribute('tabindex')) element.setAttribute('tabindex', '-1');
  element.focus(options);
}

/** Where focus is no longer anywhere useful: the page body, nothing, or a node that left the page. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/**
 * Moves focus to the page's level-one heading (the main region until one shows) each
 * time `page` changes, so keyboard and screen-reader users start on the new page and
 * hear its name. A page still loading may replace its heading: focus follows it until
 * the user moves on. With `onOpen` false, the first page is left alone (a plain load).
 */
export function useFocusPageHeading(main: RefObject<HTMLElement | null>, page: string, onOpen: boolean): void {
  const opened = useRef(false);
  useEffect(() => {
    const first = !opened.current;
    opened.current = true;
    const region = main.current;
    if (region === null || (first && !onOpen)) return undefined;
    const target = () => region.querySelector<HTMLElement>('h1') ?? region;
    let focused = target();
    focusElement(focused);
    const observer = new MutationObserver(() => {
      const active = document.activeElement;
      const stillOurs = active === focused || active === region || focusIsLost() || !focused.isConnected;
      if (!stillOurs) {
        observer.disconnect();
        return;
      }
      const next = target();
      if (next !== focused || active !== focused) {
        focused = next;
        focusElement(next);
      }
    });
    observer.observe(region, { childList: true, subtree: true });
    // a press or a key is the user moving on, even where it only disables the control pressed
    const stop = () => {
      observer.disconnect();
      document.removeEventListener('pointerdown', stop, true);
      document.removeEventListener('keydown', stop, true);
    };
    document.addEventListener('pointerdown', stop, true);
    document.addEventListener('keydown', stop, true);
    return stop;
  }, [main, page, onOpen]);
}
