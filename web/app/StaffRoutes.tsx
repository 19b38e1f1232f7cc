import { Suspense } from 'react';
import { useRoutes } from 'react-router';
import { adminRoutes } from '../admin/routes';
import { appealsRoutes } from '../appeals/routes';
import { homeRoutes } from '../home/routes';
import { intakeRoutes } from '../intake/routes';
import { NotFoundCard } from '../kit/NoticeCard';
import { releaseRoutes } from '../release/routes';
import { reportsRoutes } from '../reports/routes';
import { requestsRoutes } from '../requests/routes';
import { respondRoutes } from '../respond/routes';
import { reviewRoutes } from '../review/routes';
import { routingRoutes } from '../routing/routes';

export interface StaffRoutesProps {
  canAdmin: boolean;
}

/** Every area's routes, in the staff navigation's order; an unknown address is "Not found". */
export function StaffRoutes({ canAdmin }: StaffRoutesProps) {
  // a page's module is fetched on its first opening; until then the page is blank
  const page = useRoutes([
    ...homeRoutes,
    ...intakeRoutes,
    ...routingRoutes,
    ...respondRoutes,
    ...reviewRoutes,
    ...releaseRoutes,
    ...appealsRoutes,
    ...reportsRoutes,
    ...requestsRoutes,
    ...adminRoutes(canAdmin),
    { path: '*', element: <NotFoundCard /> },
  ]);
  return <Suspense fallback={null}>{page}</Suspense>;
}
