// What every public page but the loading and unavailable ones shares: the portal
// navigation in the visitor's language and the colophon with the agency's contacts.
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { PortalColophon, PortalLanguageSelect, PortalNav, type PortalNavPage } from './PortalFrame';
import { portalLibraryHref, portalStatusHref, portalSubmitHref } from './publicAddresses';
import type { PortalLocaleState } from './usePortalLocale';
import './portalPages.css';

export interface PortalPageNavProps {
  lang: PortalLocaleState;
  slug: string;
  current: PortalNavPage;
  statusShown: boolean;
  libraryShown: boolean;
}

export function PortalPageNav({ lang, slug, current, statusShown, libraryShown }: PortalPageNavProps) {
  const { t } = lang;
  return (
    <PortalNav
      label={t('portal.nav.label')}
      submitLabel={t('portal.nav.submit')}
      submitHref={portalSubmitHref(slug)}
      statusLabel={t('portal.nav.status')}
      statusHref={portalStatusHref(slug)}
      showStatus={statusShown}
      libraryLabel={t('portal.nav.library')}
      libraryHref={portalLibraryHref(slug)}
      showLibrary={libraryShown}
      current={current}
      utility={<PortalPageLanguage lang={lang} />}
    />
  );
}

export function PortalPageLanguage({ lang }: { lang: PortalLocaleState }) {
  return <PortalLanguageSelect locale={lang.locale} onChange={lang.setLocale} label={lang.t('lang.label')} />;
}

export function contactLabels({ t }: PortalLocaleState) {
  return {
    phone: t('portal.contact.phone'),
    email: t('portal.contact.email'),
    website: t('portal.contact.website'),
    newTab: t('portal.contact.newTab'),
  };
}

export function PortalPageColophon({ lang, branding }: { lang: PortalLocaleState; branding: PortalBranding }) {
  const { t } = lang;
  return (
    <PortalColophon
      branding={branding}
      label={t('portal.footer.label')}
      poweredBy={t('portal.footer.poweredBy')}
      accessibility={t('portal.footer.accessibility')}
      privacy={t('portal.footer.privacy')}
      showAgency={branding.agencyName !== DEFAULT_BRANDING.agencyName}
      contactLabels={contactLabels(lang)}
      agencyLang={lang.agencyLang}
    />
  );
}
