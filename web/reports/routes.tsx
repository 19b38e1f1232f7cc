import type { RouteObject } from 'react-router';
import { BoardPacketPage } from './BoardPacketPage';
import { ComplianceScorecardPage } from './ComplianceScorecardPage';

export const reportsRoutes: readonly RouteObject[] = [
  { path: '/board-packet', element: <BoardPacketPage /> },
  { path: '/compliance', element: <ComplianceScorecardPage /> },
];
