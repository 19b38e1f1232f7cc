// The reading room: every release the agency published, for anyone to read and download.
import { useEffect, useRef, useState } from 'react';
import { dateInWords } from '../deadlines/calendar';
import { Banner } from '../kit/Banner';
import { focusElement } from '../kit/pageFocus';
import { usePublicPageTitle } from '../kit/pageTitle';
import { DEFAULT_BRANDING, type PortalBranding } from './branding';
import { brandingStyle, PortalMasthead } from './PortalFrame';
import { PortalPageColophon, PortalPageNav } from './PortalPage';
import { loadPublicLibrary, type PublicLibraryListing } from './portalClient';
import { usePortalLocale } from './usePortalLocale';

export interface PortalLibraryPageProps {
  slug: string;
  branding?: PortalBranding;
  statusPageEnabled?: boolean;
}

type LibraryState = { phase: 'loading' } | { phase: 'failed' } | { phase: 'loaded'; listing: PublicLibraryListing };

export function PortalLibraryPage({ slug, branding = DEFAULT_BRANDING, statusPageEnabled = false }: PortalLibraryPageProps) {
  const lang = usePortalLocale();
  const { t, textLang } = lang;
  usePublicPageTitle(t('library.heading'), branding.agencyName);
  const [state, setState] = useState<LibraryState>({ phase: 'loading' });
  const contentRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    setState({ phase: 'loading' });
    loadPublicLibrary(slug).then(
      (listing) => live && setState({ phase: 'loaded', listing }),
      () => live && setState({ phase: 'failed' }),
    );
    return () => {
      live = false;
    };
  }, [slug]);
  useEffect(() => {
    if (state.phase === 'loaded' && contentRef.current) focusElement(contentRef.current);
  }, [state]);

  return (
    <>
      <main className="page portal" id="main-content" style={brandingStyle(branding)}>
        <PortalMasthead
          branding={branding}
          agencyLang={lang.agencyLang}
          view="library"
          kicker={<span lang={textLang('library.kicker')}>{t('library.kicker')}</span>}
          lede={<span lang={textLang('library.intro')}>{t('library.intro')}</span>}
          nav={<PortalPageNav lang={lang} slug={slug} current="library" statusShown={statusPageEnabled} libraryShown />}
        />
        {state.phase === 'loading' && (
          <p role="status" lang={textLang('library.loading')}>
            {t('library.loading')}
          </p>
        )}
        {state.phase === 'failed' && (
          <Banner tone="over">
            <span lang={textLang('library.error')}>{t('library.error')}</span>
          </Banner>
        )}
        {state.phase === 'loaded' && (
          <div role="status" ref={contentRef} className="portal-library">
            {state.listing.entries.length > 0 ? (
              <>
                <h2 lang={textLang('library.heading')}>{t('library.heading')}</h2>
                <ul className="portal-library-list">
                  {state.listing.entries.map((entry, i) => {
                    // the day in the agency's zone, in words; an older service's instant by its UTC day
                    const day = entry.releasedOn ?? entry.releasedAt?.slice(0, 10) ?? null;
                    const released = day === null ? null : dateInWords(day);
                    return (
                      <li key={entry.releaseId || `${entry.displayId}#${i}`} className="card card-pad">
                        <h3 className="mono">{entry.displayId}</h3>
                        {released !== null && <p lang={textLang('library.item.released')}>{`${t('library.item.released')} ${released}`}</p>}
                        {entry.files.length > 0 ? (
                          <>
                            <h4 lang={textLang('library.item.files')}>{t('library.item.files')}</h4>
                            <ul>
                              {entry.files.map((f) => (
                                <li key={f.fileId}>
                                  <a href={f.url} target="_blank" rel="noopener noreferrer" download={f.name}>
                                    {f.name}
                                  </a>
                                </li>
                              ))}
                            </ul>
                          </>
                        ) : (
                          <p lang={textLang('library.item.noFiles')}>{t('library.item.noFiles')}</p>
                        )}
                      </li>
                    );
                  })}
                </ul>
              </>
            ) : (
              <div className="card card-pad">
                <h2 lang={textLang('library.empty.heading')}>{t('library.empty.heading')}</h2>
                <p lang={textLang('library.empty.body')}>{t('library.empty.body')}</p>
              </div>
            )}
          </div>
        )}
      </main>
      <PortalPageColophon lang={lang} branding={branding} />
    </>
  );
}
