import type { RouteObject } from 'react-router';
import { CampaignsPage, TriagePage } from './placeholders';

export const routingRoutes: readonly RouteObject[] = [
  { path: '/triage', element: <TriagePage /> },
  { path: '/campaigns', element: <CampaignsPage /> },
];
