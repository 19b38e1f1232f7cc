import { lazy, Suspense, useEffect, useState } from 'react';
import { useLocation } from 'react-router';
import { NoticeCard } from '../kit/NoticeCard';
import {
  mayBeCustomPortalHost,
  portalViewOf,
  rememberCustomPortalHost,
  resolveGuestAppealRoute,
  resolvePortalRoute,
  resolveReleaseReviewRoute,
} from '../portal/publicAddresses';
import { capabilitiesFromRoles } from '../session/claims';
import { BuildInfoFooter } from './BuildInfoFooter';
import { StaffLayout } from './frames';

// The page's first module holds only what picks the screen: the sign-in library is most of
// the bundle and public visitors never download it, and staff never download the public
// pages or, until a screen asks, the data client.
const StaffSignIn = lazy(() => import('./StaffSignIn').then((m) => ({ default: m.StaffSignIn })));
const PortalLoadingPage = lazy(() => import('../portal/PortalStatePages').then((m) => ({ default: m.PortalLoadingPage })));
const PortalViewSwitch = lazy(() => import('../portal/PortalViewSwitch').then((m) => ({ default: m.PortalViewSwitch })));
const GuestAppealPage = lazy(() => import('../appeals/GuestAppealPage').then((m) => ({ default: m.GuestAppealPage })));
const ReleaseReviewPage = lazy(() => import('../portal/ReleaseReviewPage').then((m) => ({ default: m.ReleaseReviewPage })));

export interface ScreenSwitchProps {
  backendConfigured: boolean;
  /** The page's host; only tests give another. */
  host?: string;
}

export const NO_BACKEND_TITLE = 'No backend configured';

function NoBackendNote() {
  return (
    <>
      This build has no <code>amplify_outputs.json</code>. For local development start the stand-in with <code>ledgrove-service serve --data DIR</code>, write
      the file with <code>ledgrove-service outputs --data DIR --url URL &gt; web/amplify_outputs.json</code> and rebuild. Hosted builds configure automatically.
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
    void import('../portal/portalClient')
      .then((m) => m.findCustomPortalSlug())
      .then((slug) => {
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
  const custom = useCustomPortalSlug(host, backendConfigured && !portal.isPortal && !guest.isGuest && !review.isReleaseReview && mayBeCustomPortalHost(host));
  const portalSlug = portal.isPortal ? portal.slug : custom;
  if (portalSlug === undefined) {
    return (
      <Suspense fallback={null}>
        <PortalLoadingPage />
      </Suspense>
    );
  }
  if (portalSlug !== '') {
    return (
      <>
        <Suspense fallback={<PortalLoadingPage />}>
          <PortalViewSwitch key={portalSlug} view={portalViewOf(pathname)} slug={portalSlug} />
        </Suspense>
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  if (guest.isGuest) {
    return (
      <>
        <Suspense fallback={null}>
          <GuestAppealPage sid={guest.sid} redeemSecret={guest.redeemSecret} />
        </Suspense>
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  if (review.isReleaseReview) {
    return (
      <>
        <Suspense fallback={null}>
          <ReleaseReviewPage token={review.token} redeemSecret={review.redeemSecret} />
        </Suspense>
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
