import type { RouteObject } from 'react-router';
import { ReleaseQueuePage } from './ReleaseQueuePage';

export const releaseRoutes: readonly RouteObject[] = [{ path: '/release', element: <ReleaseQueuePage /> }];
