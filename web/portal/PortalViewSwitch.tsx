import { useEffect, useState } from 'react';
import { PortalIntakePage } from './PortalIntakePage';
import { PortalLibraryPage } from './PortalLibraryPage';
import { PortalLoadingPage, PortalUnavailablePage } from './PortalStatePages';
import { PortalStatusPage } from './PortalStatusPage';
import { loadPortalConfig, type PortalConfig } from './portalClient';
import { statusIdFromQuery, type PortalView } from './publicAddresses';

export interface PortalViewSwitchProps {
  view: PortalView;
  slug?: string;
}

/** Loads the portal's configuration once and shows the view the address asks for. */
export function PortalViewSwitch({ view, slug }: PortalViewSwitchProps) {
  const [statusId] = useState(() => statusIdFromQuery(window.location.search));
  const [config, setConfig] = useState<PortalConfig | undefined>();

  useEffect(() => {
    let live = true;
    void loadPortalConfig(slug).then((loaded) => {
      if (live) setConfig(loaded);
    });
    return () => {
      live = false;
    };
  }, [slug]);

  return (
    <div className="portal-view" data-portal-view={view} data-portal-slug={slug}>
      {config === undefined ? (
        <PortalLoadingPage />
      ) : !config.tenantResolved ? (
        <PortalUnavailablePage branding={config.branding} />
      ) : view === 'library' ? (
        <PortalLibraryPage slug={slug ?? ''} branding={config.branding} statusPageEnabled={config.requesterStatusPageEnabled} />
      ) : view === 'status' ? (
        <PortalStatusPage
          slug={slug ?? ''}
          branding={config.branding}
          libraryEnabled={config.libraryPublishingEnabled}
          {...(statusId !== '' ? { initialDisplayId: statusId } : {})}
        />
      ) : (
        <PortalIntakePage
          slug={slug ?? ''}
          branding={config.branding}
          statusPageEnabled={config.requesterStatusPageEnabled}
          libraryEnabled={config.libraryPublishingEnabled}
          intakeFields={config.intakeFields}
        />
      )}
    </div>
  );
}
