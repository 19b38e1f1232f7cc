import type { RouteObject } from 'react-router';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const CampaignsPage = lazyPage(() => import('./CampaignsPage').then((m) => m.CampaignsPage), ['/campaigns']);
const TriagePage = lazyPage(() => import('./TriagePage').then((m) => m.TriagePage), ['/triage']);

export const routingRoutes: readonly RouteObject[] = [
  { path: '/triage', element: <TriagePage /> },
  { path: '/campaigns', element: <CampaignsPage /> },
];
