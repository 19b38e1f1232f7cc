import type { ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import { NotFoundCard } from '../kit/NoticeCard';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const AdminSettingsPage = lazyPage(() => import('./AdminSettingsPage').then((m) => m.AdminSettingsPage), ['/admin']);
const SetupPage = lazyPage(() => import('./setup/SetupPage').then((m) => m.SetupPage), ['/setup']);
const StoragePage = lazyPage(() => import('./StoragePage').then((m) => m.StoragePage), ['/storage']);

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
