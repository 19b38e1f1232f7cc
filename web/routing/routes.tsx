import { lazy } from 'react';
import type { RouteObject } from 'react-router';

// each page is a module of its own, fetched when its address is first opened
const CampaignsPage = lazy(() => import('./CampaignsPage').then((m) => ({ default: m.CampaignsPage })));
const TriagePage = lazy(() => import('./TriagePage').then((m) => ({ default: m.TriagePage })));

export const routingRoutes: readonly RouteObject[] = [
  { path: '/triage', element: <TriagePage /> },
  { path: '/campaigns', element: <CampaignsPage /> },
];
