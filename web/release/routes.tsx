import type { RouteObject } from 'react-router';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const ReleaseQueuePage = lazyPage(() => import('./ReleaseQueuePage').then((m) => m.ReleaseQueuePage), ['/release']);

export const releaseRoutes: readonly RouteObject[] = [{ path: '/release', element: <ReleaseQueuePage /> }];
