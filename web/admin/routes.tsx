import type { ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import { NotFoundCard } from '../kit/NoticeCard';
import { AdminSettingsPage } from './AdminSettingsPage';
import { SetupPage } from './setup/SetupPage';
import { StoragePage } from './StoragePage';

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
  ];
}
