import { Navigate, type RouteObject } from 'react-router';
import { NotificationSettingsPage } from './NotificationSettingsPage';
import { TodayPage } from './TodayPage';

export const homeRoutes: readonly RouteObject[] = [
  { path: '/', element: <Navigate to="/dashboard" replace /> },
  { path: '/dashboard', element: <TodayPage /> },
  { path: '/settings/notifications', element: <NotificationSettingsPage /> },
  { path: '/settings', element: <Navigate to="/settings/notifications" replace /> },
];
