import { useEffect, useState } from 'react';
import { dataClient } from '../data/dataClient';
import type { AnnouncementSeverity } from '../data/models.generated';
import { Banner, type BannerTone } from '../kit';
import { readStoredTextList, writeStored, type StorageKey } from '../kit/browserStorage';

export interface Announcement {
  id: string;
  severity: AnnouncementSeverity;
  title: string;
  message: string;
  expiresAt?: string;
  createdAt?: string;
}

/** The custom query `listActiveAnnouncements` as the data layer returns it: `data` plus errors. */
export type AnnouncementSource = () => Promise<{ data?: unknown; errors?: readonly unknown[] | null }>;

export const DISMISSED_ANNOUNCEMENTS_KEY: StorageKey = 'ledgrove.dismissedAnnouncements';

const SEVERITIES: readonly string[] = ['info', 'warn', 'critical'] satisfies AnnouncementSeverity[];

const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The well-formed announcements in service order; anything unreadable yields none. */
export function parseAnnouncements(data: unknown): Announcement[] {
  let value = data;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (typeof value !== 'object' || value === null) return [];
  const list: unknown = (value as Record<string, unknown>)['announcements'];
  if (!Array.isArray(list)) return [];
  const kept: Announcement[] = [];
  for (const entry of list as unknown[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, severity, title, message, expiresAt, createdAt } = entry as Record<string, unknown>;
    if (!filled(id) || !filled(severity) || !filled(title) || !filled(message) || !SEVERITIES.includes(severity)) continue;
    kept.push({
      id,
      severity: severity as AnnouncementSeverity,
      title,
      message,
      ...(typeof expiresAt === 'string' ? { expiresAt } : {}),
      ...(typeof createdAt === 'string' ? { createdAt } : {}),
    });
  }
  return kept;
}

export function dismissedAnnouncementIds(): string[] {
  return readStoredTextList(DISMISSED_ANNOUNCEMENTS_KEY);
}

export function dismissAnnouncement(id: string): void {
  const ids = dismissedAnnouncementIds();
  if (!ids.includes(id)) ids.push(id);
  writeStored(DISMISSED_ANNOUNCEMENTS_KEY, JSON.stringify(ids));
}

const TONE: Readonly<Record<AnnouncementSeverity, BannerTone>> = { critical: 'over', warn: 'warn', info: 'info' };

/** The hosted service's custom query, as the signed-in staff user. */
export const serviceAnnouncementSource: AnnouncementSource = () => dataClient().queries.listActiveAnnouncements({});

export interface AnnouncementBannersProps {
  loadAnnouncements?: AnnouncementSource;
}

export function AnnouncementBanners({ loadAnnouncements = serviceAnnouncementSource }: AnnouncementBannersProps) {
  const [announcements, setAnnouncements] = useState<Announcement[]>([]);
  const [dismissed, setDismissed] = useState<readonly string[]>(dismissedAnnouncementIds);

  useEffect(() => {
    let live = true;
    // announcements are a courtesy: a failed read simply shows none
    Promise.resolve()
      .then(loadAnnouncements)
      .then(
        (result) => {
          if (!live) return;
          const failed = Array.isArray(result.errors) && result.errors.length > 0;
          setAnnouncements(failed ? [] : parseAnnouncements(result.data));
        },
        () => {
          if (live) setAnnouncements([]);
        },
      );
    return () => {
      live = false;
    };
  }, [loadAnnouncements]);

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
