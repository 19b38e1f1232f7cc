// The page a requester's mailed one-click release link opens: the link is redeemed once
// per page view and the released files are listed for download.
import { useEffect, useRef, useState } from 'react';
import { Banner } from '../kit/Banner';
import { focusElement } from '../kit/pageFocus';
import { usePublicPageTitle } from '../kit/pageTitle';
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { brandingStyle, PortalMasthead } from './PortalFrame';
import { PortalPageColophon, PortalPageLanguage } from './PortalPage';
import { openReleaseReview, type ReleaseFile } from './portalClient';
import { ReleasedFileList } from './ReleasedFileList';
import { usePortalLocale } from './usePortalLocale';

export interface ReleaseReviewPageProps {
  token: string;
  redeemSecret: string;
  branding?: PortalBranding;
}

type ReviewState =
  { phase: 'redeeming' } | { phase: 'failed'; key: 'release.review.noLink' | 'release.review.unavailable' } | { phase: 'open'; files: ReleaseFile[] };

// One redemption per page view, also when strict mode starts the page twice.
const redemptions = new Map<string, Promise<ReleaseFile[]>>();

function redeemOnce(token: string, redeemSecret: string): Promise<ReleaseFile[]> {
  const key = `${token}\n${redeemSecret}`;
  let pending = redemptions.get(key);
  if (pending === undefined) {
    pending = openReleaseReview(token, redeemSecret).then((listing) => (listing.ready ? listing.files : []));
    redemptions.set(key, pending);
  }
  return pending;
}

export function ReleaseReviewPage({ token, redeemSecret, branding = DEFAULT_BRANDING }: ReleaseReviewPageProps) {
  const lang = usePortalLocale();
  const { t, locale } = lang;
  usePublicPageTitle(t('release.review.kicker'), branding.agencyName);
  const [state, setState] = useState<ReviewState>(() =>
    token === '' || redeemSecret === '' ? { phase: 'failed', key: 'release.review.noLink' } : { phase: 'redeeming' },
  );
  const resultRef = useRef<HTMLElement>(null);

  useEffect(() => {
    if (token === '' || redeemSecret === '') return undefined;
    let live = true;
    redeemOnce(token, redeemSecret).then(
      (files) => live && setState({ phase: 'open', files }),
      () => live && setState({ phase: 'failed', key: 'release.review.unavailable' }),
    );
    return () => {
      live = false;
    };
  }, [token, redeemSecret]);
  useEffect(() => {
    if (state.phase !== 'redeeming' && resultRef.current) focusElement(resultRef.current);
  }, [state]);

  return (
    <>
      <main className="page portal" id="main-content" style={brandingStyle(branding)} data-release-token={token}>
        <PortalMasthead
          branding={branding}
          agencyLang={lang.agencyLang}
          view="status"
          kicker={t('release.review.kicker')}
          lede={t('release.review.intro')}
          nav={<PortalPageLanguage lang={lang} />}
        />
        {state.phase === 'redeeming' && (
          <p className="rq-status" role="status" aria-busy="true">
            {t('release.review.loading')}
          </p>
        )}
        {state.phase === 'failed' && (
          <Banner tone="over" ref={resultRef}>
            {t(state.key)}
          </Banner>
        )}
        {state.phase === 'open' && (
          <section className="card card-pad" role="status" ref={resultRef}>
            {state.files.length > 0 ? (
              <>
                <h2>{t('status.release.ready.heading')}</h2>
                <p>{t('status.release.ready.body')}</p>
                <ReleasedFileList files={state.files} locale={locale} />
              </>
            ) : (
              <p>{t('release.review.unavailable')}</p>
            )}
          </section>
        )}
      </main>
      <PortalPageColophon lang={lang} branding={branding} />
    </>
  );
}
