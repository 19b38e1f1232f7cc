import type { ComponentType } from 'react';
import type { RouteObject } from 'react-router';
import { useParams } from 'react-router';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const RequesterProfilePage = lazyPage(() => import('./RequesterProfilePage').then((m) => m.RequesterProfilePage), ['/requesters/:id']);
const RequestPage = lazyPage(() => import('./RequestPage').then((m) => m.RequestPage), ['/requests/:id']);
const RequestTimelinePage = lazyPage(() => import('./RequestTimelinePage').then((m) => m.RequestTimelinePage), ['/requests/:id/timeline']);
const RequestLogPage = lazyPage(
  () => import('./RequestLogPage').then((m) => m.RequestLogPage),
  ['/log'],
  () => import('./requestLogData').then((m) => m.logRead.start()),
);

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
