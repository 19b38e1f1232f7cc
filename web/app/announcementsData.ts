// The announcements the signed-in workspace shows: the service's active list, read
// through a source the workspace may replace, and only its well-formed entries.
import { dataClient } from '../data/dataClient';
import type { AnnouncementSeverity } from '../data/models.generated';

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

/** The hosted service's custom query, as the signed-in staff user. */
export const serviceAnnouncementSource: AnnouncementSource = () => dataClient().queries.listActiveAnnouncements({});

/** The announcements to show; they are a courtesy, so a failed read yields none. */
export async function loadActiveAnnouncements(source: AnnouncementSource = serviceAnnouncementSource): Promise<Announcement[]> {
  try {
    const result = await source();
    const failed = Array.isArray(result.errors) && result.errors.length > 0;
    return failed ? [] : parseAnnouncements(result.data);
  } catch {
    return [];
  }
}
