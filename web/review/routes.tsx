import type { RouteObject } from 'react-router';
import { ContainerInboxPage } from './ContainerInboxPage';
import { ReviewQueuePage } from './ReviewQueuePage';

export const reviewRoutes: readonly RouteObject[] = [
  { path: '/review', element: <ReviewQueuePage /> },
  { path: '/review/inbox/:containerId', element: <ContainerInboxPage /> },
];
