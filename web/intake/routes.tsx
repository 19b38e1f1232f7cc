import type { RouteObject } from 'react-router';
import { IntakePage } from './IntakePage';
import { ImportPage } from './ImportPage';

export const intakeRoutes: readonly RouteObject[] = [
  { path: '/intake', element: <IntakePage /> },
  { path: '/import', element: <ImportPage /> },
];
