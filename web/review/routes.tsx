import type { RouteObject } from 'react-router';
import { ContainerInboxPage, ReviewQueuePage } from './placeholders';

export const reviewRoutes: readonly RouteObject[] = [
  { path: '/review', element: <ReviewQueuePage /> },
  { path: '/review/inbox/:containerId', element: <ContainerInboxPage /> },
];
