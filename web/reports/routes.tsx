import type { RouteObject } from 'react-router';
import { BoardPacketPage, ComplianceScorecardPage } from './placeholders';

export const reportsRoutes: readonly RouteObject[] = [
  { path: '/board-packet', element: <BoardPacketPage /> },
  { path: '/compliance', element: <ComplianceScorecardPage /> },
];
