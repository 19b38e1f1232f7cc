import type { ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import { NotFoundCard } from '../kit/NoticeCard';
import { IntegrationsPreviewPage } from './integrations/IntegrationsPreviewPage';
import { AdminSettingsPage, SetupPage, StoragePage } from './placeholders';

/**
 * The admin pages are gated only to keep them out of sight: every read and write is
 * still decided by the service for the signed-in user.
 */
export function adminRoutes(canAdmin: boolean): RouteObject[] {
  const adminOnly = (page: ReactNode) => (canAdmin ? page : <NotFoundCard />);
  return [
    { path: '/setup', element: adminOnly(<SetupPage />) },
    { path: '/admin', element: adminOnly(<AdminSettingsPage />) },
    { path: '/storage', element: adminOnly(<StoragePage />) },
    // temporary: the integrations pieces until the admin page places them
    { path: '/admin/integrations-preview', element: adminOnly(<IntegrationsPreviewPage />) },
  ];
}
