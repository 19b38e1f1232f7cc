import type { RouteObject } from 'react-router';
import { lazyPage } from '../kit/lazyPage';
// with the workspace, not the pages: the request page's external-link form uses them too
import './respond.css';

// each page is a module of its own, fetched when its address is first opened (at once where
// the page was opened by it); the workspace also shows the first to a responder without these routes
export const ResponderWorkspacePage = lazyPage(() => import('./ResponderWorkspacePage').then((m) => m.ResponderWorkspacePage), ['/respond']);
const ResponseLibraryPage = lazyPage(() => import('./ResponseLibraryPage').then((m) => m.ResponseLibraryPage), ['/responses']);

export const respondRoutes: readonly RouteObject[] = [
  { path: '/respond', element: <ResponderWorkspacePage /> },
  { path: '/responses', element: <ResponseLibraryPage /> },
];
