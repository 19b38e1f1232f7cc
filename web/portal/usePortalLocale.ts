import { useCallback, useEffect, useState } from 'react';
import { readStored, writeStored } from '../kit/browserStorage';
import {
  agencyTextLang,
  choosePortalLocale,
  PORTAL_LOCALE_KEY,
  portalDocumentLang,
  portalText,
  portalTextLang,
  type PortalLocale,
  type PortalTextKey,
} from './portalStrings';

/** The language a portal page opens in, from the address, the stored choice and the browser. */
export function initialPortalLocale(): PortalLocale {
  return choosePortalLocale(window.location.search, readStored(PORTAL_LOCALE_KEY), navigator.languages ?? [navigator.language]);
}

/** Sets the document's language attribute while mounted; puts the previous one back after. */
export function useDocumentLang(lang: string): void {
  useEffect(() => {
    const root = document.documentElement;
    const previous = root.getAttribute('lang');
    root.setAttribute('lang', lang);
    return () => {
      if (previous === null) root.removeAttribute('lang');
      else root.setAttribute('lang', previous);
    };
  }, [lang]);
}

export interface PortalLocaleState {
  locale: PortalLocale;
  /** The selector's change: also remembered for the next visit. */
  setLocale: (locale: PortalLocale) => void;
  /** `portalText` in the current locale. */
  t: (key: PortalTextKey) => string;
  /** The `lang` for what the agency wrote, when the page is not in English (`agencyTextLang`). */
  agencyLang: 'en' | undefined;
  /** The `lang` for a text of ours shown in English on a page in another language (`portalTextLang`). */
  textLang: (key: PortalTextKey) => 'en' | undefined;
}

/**
 * A portal page's language: chosen once when the page is first shown; only a choice made
 * with the selector is stored (a `?lang=` in the address is not).
 */
export function usePortalLocale(): PortalLocaleState {
  const [locale, setState] = useState<PortalLocale>(initialPortalLocale);
  useDocumentLang(portalDocumentLang(locale));
  const setLocale = useCallback((next: PortalLocale) => {
    setState(next);
    writeStored(PORTAL_LOCALE_KEY, next);
  }, []);
  const t = useCallback((key: PortalTextKey) => portalText(locale, key), [locale]);
  const textLang = useCallback((key: PortalTextKey) => portalTextLang(locale, key), [locale]);
  return { locale, setLocale, t, agencyLang: agencyTextLang(locale), textLang };
}
