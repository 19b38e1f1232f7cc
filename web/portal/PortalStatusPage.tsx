// The status look-up: a requester's reference and filing address give the request's status
// and statutory dates, and the records released to them (fetched afresh on every press).
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Banner } from '../kit/Banner';
import { focusElement } from '../kit/pageFocus';
import { usePublicPageTitle } from '../kit/pageTitle';
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { brandingStyle, PortalContactList, PortalMasthead } from './PortalFrame';
import { contactLabels, PortalPageColophon, PortalPageNav } from './PortalPage';
import { fetchPublicRelease, lookupPublicStatus, type PublicRequestStatus, type ReleaseFile } from './portalClient';
import { portalSubmitHref } from './publicAddresses';
import { publicStatusLabel } from './publicStatus';
import { ReleasedFileList } from './ReleasedFileList';
import { usePortalLocale } from './usePortalLocale';

export interface PortalStatusPageProps {
  slug: string;
  branding?: PortalBranding;
  libraryEnabled?: boolean;
  initialDisplayId?: string;
}

function RequiredMark() {
  return (
    <span className="req-asterisk" aria-hidden="true">
      {' *'}
    </span>
  );
}

export function PortalStatusPage({ slug, branding = DEFAULT_BRANDING, libraryEnabled = false, initialDisplayId = '' }: PortalStatusPageProps) {
  const lang = usePortalLocale();
  const { t, locale } = lang;
  usePublicPageTitle(t('status.kicker'), branding.agencyName);
  const [displayId, setDisplayId] = useState(initialDisplayId);
  const [email, setEmail] = useState('');
  const [lookingUp, setLookingUp] = useState(false);
  const [error, setError] = useState<{ message: string } | undefined>();
  const [result, setResult] = useState<PublicRequestStatus | undefined>();
  const [verified, setVerified] = useState<{ displayId: string; email: string } | undefined>();
  const [checking, setChecking] = useState(false);
  const [files, setFiles] = useState<ReleaseFile[] | undefined>();
  const [correcting, setCorrecting] = useState(false);
  const [recordsError, setRecordsError] = useState(false);
  const busy = useRef({ lookup: false, records: false });
  const errorRef = useRef<HTMLElement>(null);
  const resultRef = useRef<HTMLElement>(null);
  const recordsRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (error && errorRef.current) focusElement(errorRef.current);
  }, [error]);
  useEffect(() => {
    if (result && resultRef.current) focusElement(resultRef.current);
  }, [result]);
  useEffect(() => {
    if (files && recordsRef.current) focusElement(recordsRef.current);
  }, [files]);

  const onLookup = async (event: FormEvent) => {
    event.preventDefault();
    if (busy.current.lookup) return;
    const id = displayId.trim();
    const address = email.trim();
    if (id === '' || address === '') {
      setError({ message: t('status.error.missingFields') });
      return;
    }
    busy.current.lookup = true;
    setLookingUp(true);
    setError(undefined);
    setResult(undefined);
    setVerified(undefined);
    setFiles(undefined);
    setRecordsError(false);
    try {
      const answer = await lookupPublicStatus(slug, id, address);
      setResult(answer);
      if (answer.found) setVerified({ displayId: id, email: address });
    } catch {
      setError({ message: t('status.error.lookupFailed') });
    } finally {
      busy.current.lookup = false;
      setLookingUp(false);
    }
  };

  const onCheckRecords = async () => {
    if (busy.current.records || verified === undefined) return;
    busy.current.records = true;
    setChecking(true);
    setRecordsError(false);
    setFiles(undefined);
    try {
      const listing = await fetchPublicRelease(slug, verified.displayId, verified.email);
      setFiles(listing.ready ? listing.files : []);
      setCorrecting(listing.correcting);
    } catch {
      setRecordsError(true);
    } finally {
      busy.current.records = false;
      setChecking(false);
    }
  };

  const dates: [string, string][] = result?.found
    ? (
        [
          [t('status.result.initialDue'), result.initialResponseDue],
          [t('status.result.substantiveDue'), result.substantiveResponseDue],
          [t('status.result.appealEnds'), result.appealWindowEnds],
        ] as [string, string][]
      ).filter(([, date]) => date !== '')
    : [];

  return (
    <>
      <main className="page portal" id="main-content" style={brandingStyle(branding)}>
        <PortalMasthead
          branding={branding}
          agencyLang={lang.agencyLang}
          view="status"
          kicker={t('status.kicker')}
          lede={t('status.intro')}
          nav={<PortalPageNav lang={lang} slug={slug} current="status" statusShown libraryShown={libraryEnabled} />}
        />
        {error && (
          <Banner tone="over" ref={errorRef}>
            {error.message}
          </Banner>
        )}
        <form noValidate onSubmit={(e) => void onLookup(e)}>
          <fieldset className="card card-pad" disabled={lookingUp}>
            <legend>
              <h2>{t('status.legend')}</h2>
            </legend>
            <div className="field">
              <label className="field-label" htmlFor="status-display-id">
                {t('status.displayId.label')}
                <RequiredMark />
              </label>
              <input
                id="status-display-id"
                type="text"
                required
                placeholder="REQ-2026-0001"
                autoComplete="off"
                value={displayId}
                onChange={(e) => setDisplayId(e.currentTarget.value)}
              />
            </div>
            <div className="field">
              <label className="field-label" htmlFor="status-email">
                {t('status.email.label')}
                <RequiredMark />
              </label>
              <input id="status-email" type="email" required autoComplete="email" value={email} onChange={(e) => setEmail(e.currentTarget.value)} />
            </div>
            <button type="submit" className="btn btn-primary">
              {lookingUp ? t('status.submitting') : t('status.submit')}
            </button>
          </fieldset>
        </form>
        {result && (
          <section className="card card-pad portal-status-result" role="status" ref={resultRef}>
            {result.found ? (
              <>
                <h2>{`${t('status.result.heading')} ${result.displayId}`}</h2>
                <dl>
                  <div className="portal-status-date">
                    <dt>{t('status.result.statusTerm')}</dt>
                    <dd>{publicStatusLabel(locale, result.status)}</dd>
                  </div>
                  {dates.map(([term, date]) => (
                    <div key={term} className="portal-status-date">
                      <dt>{term}</dt>
                      <dd className="mono">{date}</dd>
                    </div>
                  ))}
                </dl>
                <p>{t('status.result.datesNote')}</p>
                <h3>{t('status.release.heading')}</h3>
                <p>{t('status.release.body')}</p>
                <button type="button" className="btn" disabled={checking} onClick={() => void onCheckRecords()}>
                  {checking ? t('status.release.checking') : t('status.release.button')}
                </button>
                {recordsError && <Banner tone="over">{t('status.release.error')}</Banner>}
                {files && !recordsError && (
                  <div role="status" ref={recordsRef} className="portal-status-records">
                    {files.length > 0 && (
                      <>
                        <h4>{t('status.release.ready.heading')}</h4>
                        <p>{t('status.release.ready.body')}</p>
                        <ReleasedFileList files={files} locale={locale} />
                      </>
                    )}
                    {correcting ? (
                      <p className="portal-status-correcting">{t('status.release.correcting')}</p>
                    ) : (
                      files.length === 0 && <p>{t('status.release.none')}</p>
                    )}
                  </div>
                )}
              </>
            ) : (
              <>
                <h2>{t('status.notFound.heading')}</h2>
                <p>{t('status.notFound.body')}</p>
                <ol>
                  <li>{t('status.notFound.checkEmail')}</li>
                  <li>{t('status.notFound.exactMatch')}</li>
                  <li>{t('status.notFound.tryAgain')}</li>
                </ol>
                <section>
                  <h3>{t('status.notFound.contactHeading')}</h3>
                  <p>{t('status.notFound.contactBody')}</p>
                  <PortalContactList branding={branding} labels={contactLabels(lang)} />
                </section>
                <a className="portal-status-link" href={portalSubmitHref(slug)}>
                  {t('status.notFound.submit')}
                </a>
              </>
            )}
          </section>
        )}
      </main>
      <PortalPageColophon lang={lang} branding={branding} />
    </>
  );
}
