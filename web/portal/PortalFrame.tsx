// The pieces every public portal page is built from: the masthead with the agency's
// branding, the portal navigation, the contact list, the colophon and the language
// selector. Pages pass their texts in (already localised), so these know no language.
import { useId, type CSSProperties, type ReactNode } from 'react';
import { agencyMonogram, brandingCssVars, phoneTelHref, runtimeLinks, type PortalBranding, type RuntimeLinks } from './branding';
import { PORTAL_LOCALES, isPortalLocale, portalDocumentLang, type PortalLocale } from './portalStrings';
import './portal.css';

/** The branding's colour variables as an element style. */
export function brandingStyle(branding: Partial<PortalBranding>): CSSProperties {
  return brandingCssVars(branding) as CSSProperties;
}

// The address goes into a quoted CSS url(); these characters would end it early.
export function cssUrl(address: string): string {
  return `url("${address.replace(/[\\"()]/g, (c) => `\\${c}`)}")`;
}

export type PortalMastheadView = 'intake' | 'status' | 'library' | 'confirm' | (string & {});

export interface PortalMastheadProps {
  branding: PortalBranding;
  view: PortalMastheadView;
  kicker: ReactNode;
  /** Without one, the agency's rights statement is the lede. */
  lede?: ReactNode;
  status?: ReactNode;
  nav?: ReactNode;
  /** The `lang` of what the agency wrote (its name, its rights statement), when the page's differs. */
  agencyLang?: string | undefined;
}

function Monogram({ branding }: { branding: PortalBranding }) {
  return (
    <span className="portal-mh-monogram" aria-hidden="true">
      {agencyMonogram(branding.agencyName)}
    </span>
  );
}

function MastheadText({ branding, kicker, lede, status, agencyLang }: Pick<PortalMastheadProps, 'branding' | 'kicker' | 'lede' | 'status' | 'agencyLang'>) {
  return (
    <>
      <p className="portal-kicker portal-mh-kicker">{kicker}</p>
      <h1 className="portal-mh-title" lang={agencyLang}>
        {branding.agencyName}
      </h1>
      <p className="portal-mh-lede">{lede ?? <span lang={agencyLang}>{branding.rightsStatement}</span>}</p>
      {status !== undefined && status !== null && <div className="portal-mh-subrule">{status}</div>}
    </>
  );
}

export function PortalMasthead({ branding, view, kicker, lede, status, nav, agencyLang }: PortalMastheadProps) {
  const vars = brandingCssVars(branding);
  if (branding.headerImageUrl) {
    const style = { ...vars, backgroundImage: cssUrl(branding.headerImageUrl) } as CSSProperties;
    return (
      <header className="portal-mh portal-mh-hero" data-view={view} style={style}>
        <div className="portal-mh-scrim" aria-hidden="true" />
        <div className="portal-mh-body">
          {nav !== undefined && <div className="portal-mh-top">{nav}</div>}
          <div className="portal-mh-medallion" aria-hidden="true">
            {branding.logoUrl ? <img className="portal-mh-logo" src={branding.logoUrl} alt="" /> : <Monogram branding={branding} />}
          </div>
          <MastheadText branding={branding} kicker={kicker} lede={lede} status={status} agencyLang={agencyLang} />
        </div>
      </header>
    );
  }
  return (
    <header className="portal-mh portal-mh-base" data-view={view} style={vars as CSSProperties}>
      {nav !== undefined && <div className="portal-mh-top">{nav}</div>}
      <div className="portal-mh-mark">
        {branding.logoUrl ? (
          <img className="portal-mh-logo" src={branding.logoUrl} alt={`${branding.agencyName} logo`} lang={agencyLang} />
        ) : (
          <Monogram branding={branding} />
        )}
      </div>
      <MastheadText branding={branding} kicker={kicker} lede={lede} status={status} agencyLang={agencyLang} />
    </header>
  );
}

export type PortalNavPage = 'intake' | 'status' | 'library' | 'confirm';

export interface PortalNavProps {
  label: string;
  submitLabel: string;
  submitHref: string;
  statusLabel: string;
  statusHref: string;
  showStatus: boolean;
  libraryLabel: string;
  libraryHref?: string;
  showLibrary: boolean;
  current: PortalNavPage;
  /** The language selector. */
  utility?: ReactNode;
}

function NavLink({ href, label, here }: { href: string; label: string; here: boolean }) {
  return (
    <li className="portal-nav-item">
      <a className="portal-nav-link" href={href} aria-current={here ? 'page' : undefined}>
        {label}
      </a>
    </li>
  );
}

export function PortalNav(props: PortalNavProps) {
  const { label, current, utility } = props;
  return (
    <nav className="portal-nav" aria-label={label}>
      <ul className="portal-nav-list">
        <NavLink href={props.submitHref} label={props.submitLabel} here={current === 'intake'} />
        {props.showStatus && <NavLink href={props.statusHref} label={props.statusLabel} here={current === 'status'} />}
        {props.showLibrary && props.libraryHref && <NavLink href={props.libraryHref} label={props.libraryLabel} here={current === 'library'} />}
      </ul>
      {utility !== undefined && <div className="portal-nav-utility">{utility}</div>}
    </nav>
  );
}

export interface PortalContactLabels {
  phone: string;
  email: string;
  website: string;
  newTab: string;
}

export interface PortalContactListProps {
  branding: PortalBranding;
  labels: PortalContactLabels;
  className?: string;
}

const NEW_CONTEXT = { target: '_blank', rel: 'noopener noreferrer' } as const;

export function PortalContactList({ branding, labels, className }: PortalContactListProps) {
  const tel = branding.contactPhone ? phoneTelHref(branding.contactPhone) : undefined;
  const { contactEmail, contactUrl } = branding;
  if (!tel && !contactEmail && !contactUrl) return null;
  return (
    <ul className={className ? `portal-contact-list ${className}` : 'portal-contact-list'}>
      {tel && (
        <li>
          <a className="portal-contact-link" href={tel}>
            {labels.phone} <span className="portal-contact-value">{branding.contactPhone}</span>
          </a>
        </li>
      )}
      {contactEmail && (
        <li>
          <a className="portal-contact-link" href={`mailto:${contactEmail}`}>
            {labels.email} <span className="portal-contact-value">{contactEmail}</span>
          </a>
        </li>
      )}
      {contactUrl && (
        <li>
          <a className="portal-contact-link" href={contactUrl} {...NEW_CONTEXT}>
            {labels.website}
            <span className="sr-only"> {labels.newTab}</span>
          </a>
        </li>
      )}
    </ul>
  );
}

export interface PortalColophonProps {
  branding: PortalBranding;
  label: string;
  poweredBy: string;
  accessibility: string;
  privacy: string;
  showAgency: boolean;
  contactLabels?: PortalContactLabels;
  links?: Partial<Pick<RuntimeLinks, 'ledgroveUrl' | 'accessibilityUrl' | 'privacyUrl'>>;
  /** The `lang` of the agency's name, when the page's differs. */
  agencyLang?: string | undefined;
}

export function PortalColophon(props: PortalColophonProps) {
  const { branding, label, poweredBy, accessibility, privacy, showAgency, contactLabels, links, agencyLang } = props;
  const to = { ...runtimeLinks, ...links };
  return (
    <footer className="portal-colophon" role="contentinfo" aria-label={label} style={brandingStyle(branding)}>
      {showAgency && (
        <p className="portal-colophon-agency" lang={agencyLang}>
          {branding.agencyName}
        </p>
      )}
      {contactLabels && <PortalContactList branding={branding} labels={contactLabels} className="portal-colophon-contact" />}
      <p className="portal-colophon-note">
        <a href={to.accessibilityUrl} {...NEW_CONTEXT}>
          {accessibility}
        </a>
      </p>
      <p className="portal-colophon-note">
        <a href={to.privacyUrl} {...NEW_CONTEXT}>
          {privacy}
        </a>
      </p>
      <p className="portal-colophon-powered">
        <a href={to.ledgroveUrl} {...NEW_CONTEXT}>
          {poweredBy}
        </a>
      </p>
    </footer>
  );
}

export interface PortalLanguageSelectProps {
  locale: PortalLocale;
  onChange: (locale: PortalLocale) => void;
  label: string;
}

export function PortalLanguageSelect({ locale, onChange, label }: PortalLanguageSelectProps) {
  const id = useId();
  return (
    <div className="portal-lang">
      <label htmlFor={id}>{label}</label>
      <select
        id={id}
        value={locale}
        onChange={(event) => {
          const chosen = event.currentTarget.value;
          if (isPortalLocale(chosen)) onChange(chosen);
        }}
      >
        {PORTAL_LOCALES.map((l) => (
          <option key={l.code} value={l.code} lang={portalDocumentLang(l.code)}>
            {l.name}
          </option>
        ))}
      </select>
    </div>
  );
}
