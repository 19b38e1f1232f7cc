import type { RouteObject } from 'react-router';
import { ResponseLibraryPage } from './ResponseLibraryPage';
import { ResponderWorkspacePage } from './ResponderWorkspacePage';

export const respondRoutes: readonly RouteObject[] = [
  { path: '/respond', element: <ResponderWorkspacePage /> },
  { path: '/responses', element: <ResponseLibraryPage /> },
];
