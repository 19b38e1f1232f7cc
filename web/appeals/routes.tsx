import { Suspense } from 'react';
import { useRoutes, type RouteObject } from 'react-router';
import { requestsRoutes } from '../requests/routes';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const AppealsPage = lazyPage(() => import('./AppealsPage').then((m) => m.AppealsPage), ['/appeals', '/appeals/:appealId']);

export const appealsRoutes: readonly RouteObject[] = [
  { path: '/appeals', element: <AppealsPage /> },
  { path: '/appeals/:appealId', element: <AppealsPage /> },
];

// an appeal card's request opens as its page and timeline (its record, letters, file decisions
// and the court packet); the page offers only the writes the service takes from this role
const APPEALS_ONLY: RouteObject[] = [
  ...appealsRoutes,
  ...requestsRoutes.filter((r) => r.path?.startsWith('/requests/')),
  { path: '*', element: <AppealsPage /> },
];

/**
 * The whole interface of a user who only decides appeals: the appeals page at any address,
 * one appeal's card at `/appeals/<id>`, and the request of an appeal at `/requests/<id>`.
 */
export function AppealsOnlyRoutes() {
  return <Suspense fallback={null}>{useRoutes(APPEALS_ONLY)}</Suspense>;
}
