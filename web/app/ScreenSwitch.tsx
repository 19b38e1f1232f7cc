import { lazy, Suspense, useEffect, useState } from 'react';
import { useLocation } from 'react-router';
import { GuestAppealPage } from '../appeals/GuestAppealPage';
import { NoticeCard } from '../kit/NoticeCard';
import { findCustomPortalSlug } from '../portal/portalClient';
import { PortalLoadingPage } from '../portal/PortalStatePages';
import { PortalViewSwitch } from '../portal/PortalViewSwitch';
import {
  mayBeCustomPortalHost,
  portalViewOf,
  rememberCustomPortalHost,
  resolveGuestAppealRoute,
  resolvePortalRoute,
  resolveReleaseReviewRoute,
} from '../portal/publicAddresses';
import { ReleaseReviewPage } from '../portal/ReleaseReviewPage';
import { capabilitiesFromRoles } from '../session/claims';
import { BuildInfoFooter } from './BuildInfoFooter';
import { StaffLayout } from './frames';

// The sign-in library is most of the bundle; public visitors never download it.
const StaffSignIn = lazy(() => import('./StaffSignIn').then((m) => ({ default: m.StaffSignIn })));

export interface ScreenSwitchProps {
  backendConfigured: boolean;
  /** The page's host; only tests give another. */
  host?: string;
}

export const NO_BACKEND_TITLE = 'No backend configured';

function NoBackendNote() {
  return (
    <>
      This build has no <code>amplify_outputs.json</code>. For local development start the stand-in with{' '}
      <code>ledgrove-service serve --data DIR</code>, write the file with{' '}
      <code>ledgrove-service outputs --data DIR --url URL &gt; web/amplify_outputs.json</code> and rebuild. Hosted
      builds configure automatically.
    </>
  );
}

/**
 * The agency whose own web address `host` is, asked of the service once: undefined while
 * asking, "" when none (or when `ask` is false).
 */
function useCustomPortalSlug(host: string, ask: boolean): string | undefined {
  const [answer, setAnswer] = useState<{ host: string; slug: string } | undefined>();
  useEffect(() => {
    if (!ask) return;
    let live = true;
    void findCustomPortalSlug().then((slug) => {
      if (slug !== '') rememberCustomPortalHost(host);
      if (live) setAnswer({ host, slug });
    });
    return () => {
      live = false;
    };
  }, [host, ask]);
  if (!ask) return '';
  return answer?.host === host ? answer.slug : undefined;
}

/** Chooses the screen from the address; the first match wins. */
export function ScreenSwitch({ backendConfigured, host = window.location.host }: ScreenSwitchProps) {
  const { pathname, search } = useLocation();

  const portal = resolvePortalRoute(host, pathname);
  const guest = resolveGuestAppealRoute({ pathname, search });
  const review = resolveReleaseReviewRoute(pathname, search);
  const custom = useCustomPortalSlug(
    host,
    backendConfigured && !portal.isPortal && !guest.isGuest && !review.isReleaseReview && mayBeCustomPortalHost(host),
  );
  const portalSlug = portal.isPortal ? portal.slug : custom;
  if (portalSlug === undefined) return <PortalLoadingPage />;
  if (portalSlug !== '') {
    return (
      <>
        <PortalViewSwitch key={portalSlug} view={portalViewOf(pathname)} slug={portalSlug} />
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  if (guest.isGuest) {
    return (
      <>
        <GuestAppealPage sid={guest.sid} redeemSecret={guest.redeemSecret} />
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  if (review.isReleaseReview) {
    return (
      <>
        <ReleaseReviewPage token={review.token} redeemSecret={review.redeemSecret} />
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  if (backendConfigured) {
    return (
      <Suspense fallback={null}>
        <StaffSignIn />
      </Suspense>
    );
  }
  return (
    <StaffLayout capabilities={capabilitiesFromRoles([])}>
      <NoticeCard title={NO_BACKEND_TITLE} note={<NoBackendNote />} />
    </StaffLayout>
  );
}
