import type { ReactNode } from 'react';
import { Navigate, Route, Routes } from 'react-router';
import { IntakePage } from '../intake/IntakePage';
import { NotFoundCard } from '../kit/NoticeCard';
import {
  AdminSettingsPage,
  AppealsPage,
  BoardPacketPage,
  CampaignsPage,
  ComplianceScorecardPage,
  ContainerInboxPage,
  ImportPage,
  NotificationSettingsPage,
  ReleaseQueuePage,
  RequesterProfilePage,
  RequestLogPage,
  RequestTimelinePage,
  ResponderWorkspacePage,
  ResponseLibraryPage,
  ReviewQueuePage,
  SetupPage,
  StoragePage,
  TodayPage,
  TriagePage,
} from './placeholders';
import { RequestWorkspacePage } from '../requests/RequestPage';

export interface StaffRoutesProps {
  canAdmin: boolean;
}

/**
 * Only the admin pages are gated here, and only to keep them out of sight: every
 * read and write is still decided by the service for the signed-in user.
 */
export function StaffRoutes({ canAdmin }: StaffRoutesProps) {
  const adminOnly = (page: ReactNode) => (canAdmin ? page : <NotFoundCard />);
  return (
    <Routes>
      <Route path="/" element={<Navigate to="/dashboard" replace />} />
      <Route path="/dashboard" element={<TodayPage />} />
      <Route path="/intake" element={<IntakePage />} />
      <Route path="/import" element={<ImportPage />} />
      <Route path="/triage" element={<TriagePage />} />
      <Route path="/campaigns" element={<CampaignsPage />} />
      <Route path="/requests/:id" element={<RequestWorkspacePage />} />
      <Route path="/requests/:id/timeline" element={<RequestTimelinePage />} />
      <Route path="/requesters/:id" element={<RequesterProfilePage />} />
      <Route path="/respond" element={<ResponderWorkspacePage />} />
      <Route path="/review" element={<ReviewQueuePage />} />
      <Route path="/review/inbox/:containerId" element={<ContainerInboxPage />} />
      <Route path="/appeals" element={<AppealsPage />} />
      <Route path="/appeals/:appealId" element={<AppealsPage />} />
      <Route path="/log" element={<RequestLogPage />} />
      <Route path="/compliance" element={<ComplianceScorecardPage />} />
      <Route path="/release" element={<ReleaseQueuePage />} />
      <Route path="/board-packet" element={<BoardPacketPage />} />
      <Route path="/responses" element={<ResponseLibraryPage />} />
      <Route path="/settings/notifications" element={<NotificationSettingsPage />} />
      <Route path="/settings" element={<Navigate to="/settings/notifications" replace />} />
      <Route path="/storage" element={adminOnly(<StoragePage />)} />
      <Route path="/admin" element={adminOnly(<AdminSettingsPage />)} />
      <Route path="/setup" element={adminOnly(<SetupPage />)} />
      <Route path="*" element={<NotFoundCard />} />
    </Routes>
  );
}
