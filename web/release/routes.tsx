import { lazy } from 'react';
import type { RouteObject } from 'react-router';

// each page is a module of its own, fetched when its address is first opened
const ReleaseQueuePage = lazy(() => import('./ReleaseQueuePage').then((m) => ({ default: m.ReleaseQueuePage })));

export const releaseRoutes: readonly RouteObject[] = [{ path: '/release', element: <ReleaseQueuePage /> }];
