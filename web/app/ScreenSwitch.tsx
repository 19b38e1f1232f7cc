import { lazy, Suspense } from 'react';
import { useLocation } from 'react-router';
import { GuestAppealPage } from '../appeals/GuestAppealPage';
import { NoticeCard } from '../kit/NoticeCard';
import { PortalViewSwitch } from '../portal/PortalViewSwitch';
import { resolveGuestAppealRoute, resolvePortalRoute, resolveReleaseReviewRoute } from '../portal/publicAddresses';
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

/** Chooses the screen from the address; the first match wins. */
export function ScreenSwitch({ backendConfigured, host = window.location.host }: ScreenSwitchProps) {
  const { pathname, search } = useLocation();

  const portal = resolvePortalRoute(host, pathname);
  if (portal.isPortal) {
    return (
      <>
        <PortalViewSwitch key={portal.slug} view={portal.view} slug={portal.slug} />
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  const guest = resolveGuestAppealRoute({ pathname, search });
  if (guest.isGuest) {
    return (
      <>
        <GuestAppealPage sid={guest.sid} redeemSecret={guest.redeemSecret} />
        <BuildInfoFooter audience="public" />
      </>
    );
  }
  const review = resolveReleaseReviewRoute(pathname, search);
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
