// Stand-ins for the public pages built on the portal frame (the request form, the status
// look-up, the reading room, and the loading and unavailable pages). Each already wears the
// agency's branding and the visitor's language, so the frame can be seen and checked.
import { PlaceholderPage, usePageTitle } from '../kit';
import type { IntakeField } from '../intake/intakeFields';
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { brandingStyle, PortalColophon, PortalLanguageSelect, PortalMasthead, PortalNav, type PortalNavPage } from './PortalFrame';
import { portalLibraryHref, portalStatusHref, portalSubmitHref } from './publicAddresses';
import type { PortalTextKey } from './portalStrings';
import { usePortalLocale } from './usePortalLocale';

interface FrameProps {
  slug: string;
  branding: PortalBranding;
  view: Exclude<PortalNavPage, 'confirm'>;
  kicker: PortalTextKey;
  lede?: PortalTextKey;
  statusShown: boolean;
  libraryShown: boolean;
  name: string;
}

function PlaceholderFrame({ slug, branding, view, kicker, lede, statusShown, libraryShown, name }: FrameProps) {
  const { locale, setLocale, t } = usePortalLocale();
  usePageTitle(branding.agencyName);
  const nav = (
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
      current={view}
      utility={<PortalLanguageSelect locale={locale} onChange={setLocale} label={t('lang.label')} />}
    />
  );
  return (
    <>
      <main className="page portal" id="main-content" style={brandingStyle(branding)}>
        <PortalMasthead branding={branding} view={view} kicker={t(kicker)} lede={lede ? t(lede) : undefined} nav={nav} />
        <PlaceholderPage name={name} />
      </main>
      <PortalColophon
        branding={branding}
        label={t('portal.footer.label')}
        poweredBy={t('portal.footer.poweredBy')}
        accessibility={t('portal.footer.accessibility')}
        privacy={t('portal.footer.privacy')}
        showAgency={branding.agencyName !== DEFAULT_BRANDING.agencyName}
        contactLabels={{
          phone: t('portal.contact.phone'),
          email: t('portal.contact.email'),
          website: t('portal.contact.website'),
          newTab: t('portal.contact.newTab'),
        }}
      />
    </>
  );
}

export interface PortalIntakePageProps {
  slug: string;
  branding?: PortalBranding;
  statusPageEnabled?: boolean;
  libraryEnabled?: boolean;
  intakeFields?: IntakeField[];
}

export function PortalIntakePage({ slug, branding = DEFAULT_BRANDING, statusPageEnabled = false, libraryEnabled = false }: PortalIntakePageProps) {
  return (
    <PlaceholderFrame
      slug={slug}
      branding={branding}
      view="intake"
      kicker="portal.kicker"
      statusShown={statusPageEnabled}
      libraryShown={libraryEnabled}
      name="Records request form"
    />
  );
}

export interface PortalStatusPageProps {
  slug: string;
  branding?: PortalBranding;
  libraryEnabled?: boolean;
  initialDisplayId?: string;
}

export function PortalStatusPage({ slug, branding = DEFAULT_BRANDING, libraryEnabled = false }: PortalStatusPageProps) {
  return (
    <PlaceholderFrame
      slug={slug}
      branding={branding}
      view="status"
      kicker="status.kicker"
      lede="status.intro"
      statusShown
      libraryShown={libraryEnabled}
      name="Request status"
    />
  );
}

export interface PortalLibraryPageProps {
  slug: string;
  branding?: PortalBranding;
  statusPageEnabled?: boolean;
}

export function PortalLibraryPage({ slug, branding = DEFAULT_BRANDING, statusPageEnabled = false }: PortalLibraryPageProps) {
  return (
    <PlaceholderFrame
      slug={slug}
      branding={branding}
      view="library"
      kicker="library.kicker"
      lede="library.intro"
      statusShown={statusPageEnabled}
      libraryShown
      name="Reading room"
    />
  );
}

export function PortalLoadingPage() {
  const { t } = usePortalLocale();
  return (
    <main className="page portal">
      <p role="status" aria-live="polite">
        {t('portal.unavailable.loading')}
      </p>
    </main>
  );
}

export function PortalUnavailablePage({ branding = DEFAULT_BRANDING }: { branding?: PortalBranding }) {
  const { locale, setLocale, t } = usePortalLocale();
  usePageTitle(t('portal.unavailable.heading'));
  return (
    <>
      <main className="page portal">
        <PortalLanguageSelect locale={locale} onChange={setLocale} label={t('lang.label')} />
        <h1>{t('portal.unavailable.heading')}</h1>
        <p>{t('portal.unavailable.body')}</p>
      </main>
      <PortalColophon
        branding={branding}
        label={t('portal.footer.label')}
        poweredBy={t('portal.footer.poweredBy')}
        accessibility={t('portal.footer.accessibility')}
        privacy={t('portal.footer.privacy')}
        showAgency={false}
      />
    </>
  );
}
