// The two plain portal pages: while the agency's configuration loads, and when no agency
// answers for the address.
import { useEffect, useRef } from 'react';
import { Banner } from '../kit/Banner';
import { focusElement } from '../kit/pageFocus';
import { usePublicPageTitle } from '../kit/pageTitle';
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { PortalColophon } from './PortalFrame';
import { PortalPageLanguage } from './PortalPage';
import { usePortalLocale } from './usePortalLocale';

export function PortalLoadingPage() {
  const { t, textLang } = usePortalLocale();
  return (
    <main className="page portal">
      <p role="status" aria-live="polite" lang={textLang('portal.unavailable.loading')}>
        {t('portal.unavailable.loading')}
      </p>
    </main>
  );
}

export function PortalUnavailablePage({ branding = DEFAULT_BRANDING }: { branding?: PortalBranding }) {
  const lang = usePortalLocale();
  const { t, textLang } = lang;
  usePublicPageTitle(t('portal.unavailable.heading'));
  const bannerRef = useRef<HTMLElement>(null);
  useEffect(() => {
    if (bannerRef.current) focusElement(bannerRef.current);
  }, []);
  return (
    <>
      <main className="page portal">
        <PortalPageLanguage lang={lang} />
        <Banner tone="over" block ref={bannerRef}>
          <h1 lang={textLang('portal.unavailable.heading')}>{t('portal.unavailable.heading')}</h1>
          <p lang={textLang('portal.unavailable.body')}>{t('portal.unavailable.body')}</p>
        </Banner>
      </main>
      <PortalColophon
        branding={branding}
        label={t('portal.footer.label')}
        poweredBy={t('portal.footer.poweredBy')}
        accessibility={t('portal.footer.accessibility')}
        privacy={t('portal.footer.privacy')}
        showAgency={false}
        agencyLang={lang.agencyLang}
      />
    </>
  );
}
