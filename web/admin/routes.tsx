import { lazy, type ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import { NotFoundCard } from '../kit/NoticeCard';

// each page is a module of its own, fetched when its address is first opened
const AdminSettingsPage = lazy(() => import('./AdminSettingsPage').then((m) => ({ default: m.AdminSettingsPage })));
const SetupPage = lazy(() => import('./setup/SetupPage').then((m) => ({ default: m.SetupPage })));
const StoragePage = lazy(() => import('./StoragePage').then((m) => ({ default: m.StoragePage })));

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
