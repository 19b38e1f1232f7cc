import { useEffect } from 'react';

export const PRODUCT_TITLE = 'Ledgrove Desktop';

/** The document title for a page: its name first, so a list of tabs or windows tells pages apart. */
export function pageTitle(name?: string): string {
  return name === undefined || name === '' ? PRODUCT_TITLE : `${name} — ${PRODUCT_TITLE}`;
}

/** Names the page in the document title while it is shown. */
export function usePageTitle(name: string | undefined): void {
  useEffect(() => {
    document.title = pageTitle(name);
  }, [name]);
}
