import type { ReactNode } from 'react';
import type { RouteObject } from 'react-router';
import { StepHeader } from '../kit';
import { CapabilityGate } from '../session/CapabilityGate';
import { lazyPage } from '../kit/lazyPage';

// each page is a module of its own, fetched when its address is first opened (at once where the page was opened by it)
const ContainerInboxPage = lazyPage(() => import('./ContainerInboxPage').then((m) => m.ContainerInboxPage), ['/review/inbox/:containerId']);
const ReviewQueuePage = lazyPage(() => import('./ReviewQueuePage').then((m) => m.ReviewQueuePage), ['/review']);

// both pages decide on files, which is the reviewers' and records officers' work
const reviewGate = (page: ReactNode) => (
  <CapabilityGate
    needs="canReview"
    className="rv-page stack"
    header={<StepHeader kicker="Documents" title="Files to review" />}
    loading="Loading the files to review…"
    readOnly="Reviewers and records officers decide on files here. A request's files show on its own page, from the request log."
  >
    {page}
  </CapabilityGate>
);

export const reviewRoutes: readonly RouteObject[] = [
  { path: '/review', element: reviewGate(<ReviewQueuePage />) },
  { path: '/review/inbox/:containerId', element: reviewGate(<ContainerInboxPage />) },
];
