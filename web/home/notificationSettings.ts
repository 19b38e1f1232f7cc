// The notification settings form: what it shows for a membership, what it checks, what a
// save sends, and the calendar feed answer and links. Pure: the page does the calls.
import type { UpdateMyNotificationPrefsArgs } from '../data/models.generated';
import type { MyMembership } from '../data/directories';
import { isValidTimeZone } from '../deadlines/timeZones';
import { parseQuietTime } from '../desktop/quietHours';

export interface SettingsForm {
  emailNotifications: boolean;
  desktopNotifications: boolean;
  morningDigest: boolean;
  quietHoursEnabled: boolean;
  quietHoursStart: string;
  quietHoursEnd: string;
  quietHoursTz: string;
}

const text = (value: string | null | undefined): string => value ?? '';

export function toSettingsForm(membership: MyMembership, fallbackZone: string): SettingsForm {
  const start = text(membership.quietHoursStart);
  const end = text(membership.quietHoursEnd);
  return {
    emailNotifications: membership.emailNotifications !== false,
    desktopNotifications: membership.desktopNotifications !== false,
    morningDigest: membership.morningDigest === true,
    quietHoursEnabled: start !== '' && end !== '',
    quietHoursStart: start,
    quietHoursEnd: end,
    // only a missing zone takes the computer's; a stored empty text stays empty
    quietHoursTz: membership.quietHoursTz === null || membership.quietHoursTz === undefined ? fallbackZone : membership.quietHoursTz,
  };
}

/** The zone the computer reports, "UTC" when it reports none or fails. */
export function browserTimeZone(resolve: () => string | undefined = () => Intl.DateTimeFormat().resolvedOptions().timeZone): string {
  try {
    const zone = resolve();
    return typeof zone === 'string' && zone !== '' ? zone : 'UTC';
  } catch {
    return 'UTC';
  }
}

export const QUIET_TIME_MESSAGE = 'Enter both quiet-hours times as a 24-hour HH:MM (for example 21:00).';
export const QUIET_SAME_MESSAGE = "Quiet hours start and end can't be the same time.";
export const QUIET_ZONE_MESSAGE = 'Pick a time zone for your quiet hours.';
export const QUIET_UNKNOWN_ZONE_MESSAGE = 'That time zone is not one we know — pick one such as America/New_York.';

export function validateQuietHours(form: SettingsForm): string | undefined {
  if (!form.quietHoursEnabled) return undefined;
  if (parseQuietTime(form.quietHoursStart) === undefined || parseQuietTime(form.quietHoursEnd) === undefined) return QUIET_TIME_MESSAGE;
  if (form.quietHoursStart === form.quietHoursEnd) return QUIET_SAME_MESSAGE;
  if (form.quietHoursTz.trim() === '') return QUIET_ZONE_MESSAGE;
  // a zone nobody knows would quietly become UTC when the reminders are timed
  if (!isValidTimeZone(form.quietHoursTz.trim())) return QUIET_UNKNOWN_ZONE_MESSAGE;
  return undefined;
}

const FLAGS = ['emailNotifications', 'desktopNotifications', 'morningDigest'] as const;
const QUIET = ['quietHoursStart', 'quietHoursEnd', 'quietHoursTz'] as const;

/** The changed fields as `updateMyNotificationPrefs` takes them, or nothing when nothing changed. */
export function diffNotificationPrefs(membership: MyMembership, form: SettingsForm): UpdateMyNotificationPrefsArgs | undefined {
  const stored = toSettingsForm(membership, '');
  const args: UpdateMyNotificationPrefsArgs = { membershipId: membership.id };
  let changed = false;
  for (const flag of FLAGS) {
    if (form[flag] !== stored[flag]) {
      args[flag] = form[flag];
      changed = true;
    }
  }
  for (const key of QUIET) {
    const next = form.quietHoursEnabled ? form[key] : '';
    if (next !== text(membership[key])) {
      args[key] = next;
      changed = true;
    }
  }
  return changed ? args : undefined;
}

export type CalendarFeedAnswer = { enabled: false } | { enabled: true; url?: string };

export function parseCalendarFeed(answer: string): CalendarFeedAnswer | undefined {
  if (answer === '') return undefined;
  let parsed: unknown;
  try {
    parsed = JSON.parse(answer);
  } catch {
    return undefined;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return undefined;
  const record = parsed as Record<string, unknown>;
  if (typeof record['enabled'] !== 'boolean') return undefined;
  if (!record['enabled']) return { enabled: false };
  const url = record['url'];
  return typeof url === 'string' && url !== '' ? { enabled: true, url } : { enabled: true };
}

const WEB_SCHEME = /^https?:\/\//;

export function webcalLink(feedUrl: string): string | undefined {
  const scheme = WEB_SCHEME.exec(feedUrl);
  return scheme === null ? undefined : `webcal://${feedUrl.slice(scheme[0].length)}`;
}

// The web calendar service's add-by-address page; a build setting, as its host is the agency's choice.
const DEFAULT_WEB_CALENDAR_ORIGIN = 'https://calendar.google.com';

export function webCalendarOrigin(setting: unknown = import.meta.env['VITE_WEB_CALENDAR_ORIGIN']): string {
  return typeof setting === 'string' && /^https:\/\/[^/?#]+$/.test(setting) ? setting : DEFAULT_WEB_CALENDAR_ORIGIN;
}

export function webCalendarLink(feedUrl: string, origin: string = webCalendarOrigin()): string | undefined {
  if (!WEB_SCHEME.test(feedUrl)) return undefined;
  return `${origin}/calendar/u/0/r?cid=${encodeURIComponent(feedUrl)}`;
}
