import type { AuthUser } from 'aws-amplify/auth';
import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { useLocation } from 'react-router';
import { AppealsOnlyRoutes } from '../appeals/routes';
import { ResponderWorkspacePage } from '../respond/routes';
import { customMutations } from '../data/customMutations';
import { invalidateTenantCache } from '../data/tenantCache';
import { confirmDiscardingUnsavedWork } from '../kit';
import { useBridge } from '../desktop';
import { clearDesktopTray } from '../desktop/notifier';
import {
  capabilitiesFromRoles,
  isOnlyAppealsOfficer,
  isOnlyDeptResponder,
  loadSessionClaims,
  NO_CAPABILITIES,
  type Capabilities,
  type ClaimsSource,
  type SessionClaims,
} from '../session/claims';
import { registerThisDevice, type RegisterDevice } from '../session/deviceRegistration';
import { enrolmentNeeded, type EnrolmentCheck } from '../session/twoFactorGate';
import { AnnouncementBanners } from './AnnouncementBanners';
import type { AnnouncementSource } from './announcementsData';
import { BareLayout, StaffLayout } from './frames';
import { StaffRoutes } from './StaffRoutes';
import { TrainingHelpButton, TrainingPanel, useRoleTraining } from './training';
import { UserMenu } from './UserMenu';

// shown to few users, so fetched when shown: most sign-ins open on a staff page
const MfaEnrolmentScreen = lazy(() => import('../session/MfaEnrolmentScreen').then((m) => ({ default: m.MfaEnrolmentScreen })));

/** The part of the signed-in user the workspace reads. */
export type SignedInUser = Pick<AuthUser, 'userId' | 'username' | 'signInDetails'>;

export interface SignedInWorkspaceProps {
  signOut: () => void;
  user: SignedInUser | undefined;
  loadClaims?: ClaimsSource;
  checkEnrolment?: EnrolmentCheck;
  loadAnnouncements?: AnnouncementSource;
  registerDevice?: RegisterDevice;
}

const registerWithService: RegisterDevice = (args) => customMutations.registerDevice(args);

interface WorkspaceState {
  onlyResponder?: boolean;
  onlyAppealsOfficer: boolean;
  capabilities: Capabilities;
  claims?: SessionClaims;
}

export function SignedInWorkspace({
  signOut,
  user,
  loadClaims = loadSessionClaims,
  checkEnrolment = enrolmentNeeded,
  loadAnnouncements,
  registerDevice = registerWithService,
}: SignedInWorkspaceProps) {
  const [state, setState] = useState<WorkspaceState>({ onlyAppealsOfficer: false, capabilities: NO_CAPABILITIES });
  const [mustEnrol, setMustEnrol] = useState<boolean | undefined>(undefined);
  const { pathname } = useLocation();
  const training = useRoleTraining(user?.userId, state.claims, pathname);

  useEffect(() => {
    let live = true;
    // the claims and the two-factor policy are read side by side; the workspace waits for both
    loadClaims().then(
      (claims) => {
        if (!live) return;
        setState({
          onlyResponder: isOnlyDeptResponder(claims),
          onlyAppealsOfficer: isOnlyAppealsOfficer(claims),
          capabilities: capabilitiesFromRoles(claims.roles),
          claims,
        });
      },
      () => {
        if (live) setState({ onlyResponder: false, onlyAppealsOfficer: false, capabilities: NO_CAPABILITIES });
      },
    );
    checkEnrolment().then(
      (needed) => {
        if (live) setMustEnrol(needed);
      },
      () => {
        if (live) setMustEnrol(false);
      },
    );
    return () => {
      live = false;
    };
  }, [loadClaims, checkEnrolment]);

  // The next user to sign in on this page must read their own tenant, and must not find
  // the last user's deadlines in the tray.
  const bridge = useBridge();

  // once the sign-in may reach the service (a second factor still to enrol reaches nothing)
  const userId = user?.userId;
  useEffect(() => {
    if (mustEnrol !== false || userId === undefined) return;
    void registerThisDevice(bridge.isDesktop, registerDevice);
  }, [mustEnrol, userId, bridge.isDesktop, registerDevice]);
  const signOutAndForget = useCallback(() => {
    // signing out leaves whatever page is open: its unsaved work is asked about like any move away
    if (!confirmDiscardingUnsavedWork()) return;
    invalidateTenantCache();
    void clearDesktopTray(bridge);
    signOut();
  }, [signOut, bridge]);

  if (state.onlyResponder === undefined || mustEnrol === undefined) return null;
  if (mustEnrol) {
    return (
      <Suspense fallback={null}>
        <MfaEnrolmentScreen signOut={signOutAndForget} onEnrolled={() => setMustEnrol(false)} />
      </Suspense>
    );
  }

  const loginId = user?.signInDetails?.loginId ?? user?.username ?? '';
  const menu = (showNotificationSettings: boolean) => (
    <UserMenu loginId={loginId} signOut={signOutAndForget} showNotificationSettings={showNotificationSettings} />
  );
  const guide = {
    helpButton: <TrainingHelpButton training={training} />,
    guidePanel: <TrainingPanel training={training} />,
  };

  if (state.onlyResponder || state.onlyAppealsOfficer) {
    return (
      <BareLayout userMenu={menu(false)} focusOnOpen {...guide}>
        <AnnouncementBanners loadAnnouncements={loadAnnouncements} />
        <Suspense fallback={null}>{state.onlyResponder ? <ResponderWorkspacePage /> : <AppealsOnlyRoutes />}</Suspense>
      </BareLayout>
    );
  }
  return (
    // the workspace replaces the sign-in form or the enrolment screen, whose focused
    // control is gone: focus starts on its first page's heading
    <StaffLayout capabilities={state.capabilities} userMenu={menu(true)} focusOnOpen {...guide}>
      <AnnouncementBanners loadAnnouncements={loadAnnouncements} />
      <StaffRoutes canAdmin={state.capabilities.canAdmin} />
    </StaffLayout>
  );
}
