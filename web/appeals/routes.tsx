import type { RouteObject } from 'react-router';
import { AppealsPage } from './AppealsPage';

export const appealsRoutes: readonly RouteObject[] = [
  { path: '/appeals', element: <AppealsPage /> },
  { path: '/appeals/:appealId', element: <AppealsPage /> },
];
