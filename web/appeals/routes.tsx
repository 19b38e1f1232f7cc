import { useRoutes, type RouteObject } from 'react-router';
import { AppealsPage } from './AppealsPage';

export const appealsRoutes: readonly RouteObject[] = [
  { path: '/appeals', element: <AppealsPage /> },
  { path: '/appeals/:appealId', element: <AppealsPage /> },
];

const APPEALS_ONLY: RouteObject[] = [...appealsRoutes, { path: '*', element: <AppealsPage /> }];

/** The whole interface of a user who only decides appeals: the appeals page at any address, one appeal's card at `/appeals/<id>`. */
export function AppealsOnlyRoutes() {
  return useRoutes(APPEALS_ONLY);
}
