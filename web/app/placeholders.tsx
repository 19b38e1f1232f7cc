// Stand-ins for the screens that later tasks build: each shows its page's name so the
// frames, routes and guards can be exercised before the real pages land.
import { StepHeader } from '../kit';
import type { PortalView } from '../portal/publicAddresses';

function PlaceholderPage({ name }: { name: string }) {
  return <StepHeader title={name} />;
}

const page = (name: string) => {
  const Page = () => <PlaceholderPage name={name} />;
  Page.displayName = name.replaceAll(' ', '');
  return Page;
};

export const TodayPage = page('Today');
export const ImportPage = page('Import');
export const TriagePage = page('Triage');
export const CampaignsPage = page('Campaigns');
export const RequestWorkspacePage = page('Request');
export const RequestTimelinePage = page('Request timeline');
export const RequesterProfilePage = page('Requester profile');
export const ResponderWorkspacePage = page('Department workspace');
export const ReviewQueuePage = page('Review queue');
export const ContainerInboxPage = page('Container inbox');
export const AppealsPage = page('Appeals');
export const RequestLogPage = page('Request log');
export const ComplianceScorecardPage = page('Compliance scorecard');
export const ReleaseQueuePage = page('Release queue');
export const BoardPacketPage = page('Board packet');
export const ResponseLibraryPage = page('Canned responses');
export const NotificationSettingsPage = page('Notification settings');
export const StoragePage = page('Storage');
export const AdminSettingsPage = page('Settings');
export const SetupPage = page('Setup');

const PORTAL_VIEW_NAMES: Readonly<Record<PortalView, string>> = {
  intake: 'Records request form',
  status: 'Request status',
  library: 'Reading room',
};

export function PortalViewSwitch({ view, slug }: { view: PortalView; slug?: string }) {
  return (
    <main className="page" data-portal-view={view} data-portal-slug={slug}>
      <PlaceholderPage name={PORTAL_VIEW_NAMES[view]} />
    </main>
  );
}

export function GuestAppealPage({ sid }: { sid: string; redeemSecret: string }) {
  return (
    <main className="page" data-guest-sid={sid}>
      <PlaceholderPage name="Appeal review" />
    </main>
  );
}

export function ReleaseReviewPage({ token }: { token: string; redeemSecret: string }) {
  return (
    <main className="page" data-release-token={token}>
      <PlaceholderPage name="Release review" />
    </main>
  );
}

/** Seam: the watched-folder intake panel mounts here on the desktop once it exists. */
export function WatchedFolderPanel(_props: { backendConfigured: boolean }) {
  return null;
}
