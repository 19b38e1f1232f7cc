import type { RouteObject } from 'react-router';
import { RequesterProfilePage } from './RequesterProfilePage';
import { RequestLogPage } from './RequestLogPage';
import { RequestPage } from './RequestPage';
import { RequestTimelinePage } from './RequestTimelinePage';

export const requestsRoutes: readonly RouteObject[] = [
  { path: '/log', element: <RequestLogPage /> },
  { path: '/requests/:id', element: <RequestPage /> },
  { path: '/requests/:id/timeline', element: <RequestTimelinePage /> },
  { path: '/requesters/:id', element: <RequesterProfilePage /> },
];
