import type { RouteObject } from 'react-router';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const BoardPacketPage = lazyPage(() => import('./BoardPacketPage').then((m) => m.BoardPacketPage), ['/board-packet']);
const ComplianceScorecardPage = lazyPage(() => import('./ComplianceScorecardPage').then((m) => m.ComplianceScorecardPage), ['/compliance']);

export const reportsRoutes: readonly RouteObject[] = [
  { path: '/board-packet', element: <BoardPacketPage /> },
  { path: '/compliance', element: <ComplianceScorecardPage /> },
];
