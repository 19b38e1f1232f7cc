import type { RouteObject } from 'react-router';
import { ResponseLibraryPage } from './placeholders';
import { ResponderWorkspacePage } from './ResponderWorkspacePage';

export const respondRoutes: readonly RouteObject[] = [
  { path: '/respond', element: <ResponderWorkspacePage /> },
  { path: '/responses', element: <ResponseLibraryPage /> },
];
