import { lazy } from 'react';
import { Navigate, type RouteObject } from 'react-router';

// each page is a module of its own, fetched when its address is first opened
const NotificationSettingsPage = lazy(() => import('./NotificationSettingsPage').then((m) => ({ default: m.NotificationSettingsPage })));
const TodayPage = lazy(() => import('./TodayPage').then((m) => ({ default: m.TodayPage })));

export const homeRoutes: readonly RouteObject[] = [
  { path: '/', element: <Navigate to="/dashboard" replace /> },
  { path: '/dashboard', element: <TodayPage /> },
  { path: '/settings/notifications', element: <NotificationSettingsPage /> },
  { path: '/settings', element: <Navigate to="/settings/notifications" replace /> },
];
