import { useEffect } from 'react';

export const PRODUCT_TITLE = 'Ledgrove Desktop';

/** The document title for a page: its name first, so a list of tabs or windows tells pages apart. */
export function pageTitle(name?: string): string {
  return name === undefined || name === '' ? PRODUCT_TITLE : `${name} — ${PRODUCT_TITLE}`;
}

/**
 * The document title for a public page: the page's name and the agency's, never the desk's
 * product name, which means nothing to a member of the public.
 */
export function publicPageTitle(name: string, agencyName?: string): string {
  return agencyName === undefined || agencyName === '' ? name : `${name} — ${agencyName}`;
}

function useDocumentTitle(title: string): void {
  useEffect(() => {
    document.title = title;
  }, [title]);
}

/** Names the page in the document title while it is shown. */
export function usePageTitle(name: string | undefined): void {
  useDocumentTitle(pageTitle(name));
}

/** Names a public page, and the agency it belongs to, in the document title. */
export function usePublicPageTitle(name: string, agencyName?: string): void {
  useDocumentTitle(publicPageTitle(name, agencyName));
}
