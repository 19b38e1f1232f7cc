import { useCallback, useState } from 'react';
import { QUIET_REPORT, useLoad } from '../data/loadAndWrite';
import type { AnnouncementSeverity } from '../data/models.generated';
import { Banner, type BannerTone } from '../kit';
import { readStoredTextList, writeStored, type StorageKey } from '../kit/browserStorage';
import { loadActiveAnnouncements, serviceAnnouncementSource, type Announcement, type AnnouncementSource } from './announcementsData';

export const DISMISSED_ANNOUNCEMENTS_KEY: StorageKey = 'ledgrove.dismissedAnnouncements';

export function dismissedAnnouncementIds(): string[] {
  return readStoredTextList(DISMISSED_ANNOUNCEMENTS_KEY);
}

export function dismissAnnouncement(id: string): void {
  const ids = dismissedAnnouncementIds();
  if (!ids.includes(id)) ids.push(id);
  writeStored(DISMISSED_ANNOUNCEMENTS_KEY, JSON.stringify(ids));
}

const NONE: readonly Announcement[] = [];

const TONE: Readonly<Record<AnnouncementSeverity, BannerTone>> = { critical: 'over', warn: 'warn', info: 'info' };

export interface AnnouncementBannersProps {
  loadAnnouncements?: AnnouncementSource;
}

export function AnnouncementBanners({ loadAnnouncements = serviceAnnouncementSource }: AnnouncementBannersProps) {
  const load = useCallback(() => loadActiveAnnouncements(loadAnnouncements), [loadAnnouncements]);
  const { value: announcements = NONE } = useLoad(load, QUIET_REPORT);
  const [dismissed, setDismissed] = useState<readonly string[]>(dismissedAnnouncementIds);

  const shown = announcements.filter((a) => !dismissed.includes(a.id));
  if (shown.length === 0) return null;
  return (
    <div className="announcement-banners">
      {shown.map((a) => (
        <Banner
          key={a.id}
          tone={TONE[a.severity]}
          title={a.title}
          actions={
            <button
              type="button"
              className="btn btn-quiet btn-sm"
              aria-label={`Dismiss announcement: ${a.title}`}
              onClick={() => {
                dismissAnnouncement(a.id);
                setDismissed((was) => [...was, a.id]);
              }}
            >
              Dismiss
            </button>
          }
        >
          {a.message}
        </Banner>
      ))}
    </div>
  );
}
