import { lazy, type ComponentType } from 'react';
import type { RouteObject } from 'react-router';
import { useParams } from 'react-router';

// each page is a module of its own, fetched when its address is first opened
const RequesterProfilePage = lazy(() => import('./RequesterProfilePage').then((m) => ({ default: m.RequesterProfilePage })));
const RequestLogPage = lazy(() => import('./RequestLogPage').then((m) => ({ default: m.RequestLogPage })));
const RequestPage = lazy(() => import('./RequestPage').then((m) => ({ default: m.RequestPage })));
const RequestTimelinePage = lazy(() => import('./RequestTimelinePage').then((m) => ({ default: m.RequestTimelinePage })));

// Going from one request (or requester) straight to another starts the page afresh, so a
// form left open on the first is never carried over to the second.
function keyedById(Page: ComponentType) {
  return function KeyedPage() {
    const { id = '' } = useParams();
    return <Page key={id} />;
  };
}

const KeyedRequestPage = keyedById(RequestPage);
const KeyedRequesterProfilePage = keyedById(RequesterProfilePage);

export const requestsRoutes: readonly RouteObject[] = [
  { path: '/log', element: <RequestLogPage /> },
  { path: '/requests/:id', element: <KeyedRequestPage /> },
  { path: '/requests/:id/timeline', element: <RequestTimelinePage /> },
  { path: '/requesters/:id', element: <KeyedRequesterProfilePage /> },
];
