import type { RouteObject } from 'react-router';
import { ResponderWorkspacePage, ResponseLibraryPage } from './placeholders';

export const respondRoutes: readonly RouteObject[] = [
  { path: '/respond', element: <ResponderWorkspacePage /> },
  { path: '/responses', element: <ResponseLibraryPage /> },
];
