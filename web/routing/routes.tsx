import type { RouteObject } from 'react-router';
import { CampaignsPage } from './CampaignsPage';
import { TriagePage } from './TriagePage';

export const routingRoutes: readonly RouteObject[] = [
  { path: '/triage', element: <TriagePage /> },
  { path: '/campaigns', element: <CampaignsPage /> },
];
