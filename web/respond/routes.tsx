import { lazy } from 'react';
import type { RouteObject } from 'react-router';
// with the workspace, not the pages: the request page's external-link form uses them too
import './respond.css';

// each page is a module of its own, fetched when its address is first opened; the workspace
// also shows the first to a responder without these routes
export const ResponderWorkspacePage = lazy(() => import('./ResponderWorkspacePage').then((m) => ({ default: m.ResponderWorkspacePage })));
const ResponseLibraryPage = lazy(() => import('./ResponseLibraryPage').then((m) => ({ default: m.ResponseLibraryPage })));

export const respondRoutes: readonly RouteObject[] = [
  { path: '/respond', element: <ResponderWorkspacePage /> },
  { path: '/responses', element: <ResponseLibraryPage /> },
];
