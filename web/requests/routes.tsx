import type { RouteObject } from 'react-router';
import { RequesterProfilePage, RequestLogPage, RequestTimelinePage } from './placeholders';
import { RequestPage } from './RequestPage';

export const requestsRoutes: readonly RouteObject[] = [
  { path: '/log', element: <RequestLogPage /> },
  { path: '/requests/:id', element: <RequestPage /> },
  { path: '/requests/:id/timeline', element: <RequestTimelinePage /> },
  { path: '/requesters/:id', element: <RequesterProfilePage /> },
];
