import type { RouteObject } from 'react-router';
import { ReleaseQueuePage } from './placeholders';

export const releaseRoutes: readonly RouteObject[] = [{ path: '/release', element: <ReleaseQueuePage /> }];
