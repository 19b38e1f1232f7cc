import { Navigate, type RouteObject } from 'react-router';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const NotificationSettingsPage = lazyPage(
  () => import('./NotificationSettingsPage').then((m) => m.NotificationSettingsPage),
  ['/settings/notifications', '/settings'],
);
const TodayPage = lazyPage(
  () => import('./TodayPage').then((m) => m.TodayPage),
  ['/', '/dashboard'],
  () => import('./todayData').then((m) => m.deskRead.start()),
);

export const homeRoutes: readonly RouteObject[] = [
  { path: '/', element: <Navigate to="/dashboard" replace /> },
  { path: '/dashboard', element: <TodayPage /> },
  { path: '/settings/notifications', element: <NotificationSettingsPage /> },
  { path: '/settings', element: <Navigate to="/settings/notifications" replace /> },
];
