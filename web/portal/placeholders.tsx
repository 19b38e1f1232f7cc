import { PlaceholderPage } from '../kit';
import type { PortalView } from './publicAddresses';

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
