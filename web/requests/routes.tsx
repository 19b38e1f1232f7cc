import { lazy, useState, type ComponentType } from 'react';
import type { RouteObject } from 'react-router';
import { useParams } from 'react-router';

// each page is a module of its own, fetched when its address is first opened
const RequesterProfilePage = lazy(() => import('./RequesterProfilePage').then((m) => ({ default: m.RequesterProfilePage })));
const RequestPage = lazy(() => import('./RequestPage').then((m) => ({ default: m.RequestPage })));
const RequestTimelinePage = lazy(() => import('./RequestTimelinePage').then((m) => ({ default: m.RequestTimelinePage })));

// The log opened by its address fetches its module beside the workspace's, and draws
// straight from it once it is in: a page still waiting for its module is left blank and
// then held back a further moment by the routes' loading boundary. Each showing keeps the
// component it began with, so the page is never started again under another.
let requestLogPage: ComponentType | undefined;
const loadRequestLogPage = () => import('./RequestLogPage').then((m) => (requestLogPage = m.RequestLogPage));
const LazyRequestLogPage = lazy(() => loadRequestLogPage().then((Page) => ({ default: Page })));
if (window.location.pathname === '/log') void loadRequestLogPage().catch(() => undefined);

function RequestLogRoute() {
  const [Page] = useState<ComponentType>(() => requestLogPage ?? LazyRequestLogPage);
  return <Page />;
}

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
  { path: '/log', element: <RequestLogRoute /> },
  { path: '/requests/:id', element: <KeyedRequestPage /> },
  { path: '/requests/:id/timeline', element: <RequestTimelinePage /> },
  { path: '/requesters/:id', element: <KeyedRequesterProfilePage /> },
];
