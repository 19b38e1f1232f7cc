import { lazy } from 'react';
import type { RouteObject } from 'react-router';
// the workspace shows it to a responder without these routes, so it loads with the workspace
import { ResponderWorkspacePage } from './ResponderWorkspacePage';

// a page of its own module, fetched when its address is first opened
const ResponseLibraryPage = lazy(() => import('./ResponseLibraryPage').then((m) => ({ default: m.ResponseLibraryPage })));

export const respondRoutes: readonly RouteObject[] = [
  { path: '/respond', element: <ResponderWorkspacePage /> },
  { path: '/responses', element: <ResponseLibraryPage /> },
];
