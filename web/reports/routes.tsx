import { lazy } from 'react';
import type { RouteObject } from 'react-router';

// each page is a module of its own, fetched when its address is first opened
const BoardPacketPage = lazy(() => import('./BoardPacketPage').then((m) => ({ default: m.BoardPacketPage })));
const ComplianceScorecardPage = lazy(() => import('./ComplianceScorecardPage').then((m) => ({ default: m.ComplianceScorecardPage })));

export const reportsRoutes: readonly RouteObject[] = [
  { path: '/board-packet', element: <BoardPacketPage /> },
  { path: '/compliance', element: <ComplianceScorecardPage /> },
];
