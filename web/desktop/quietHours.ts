// Quiet hours: the daily window, on the user's own wall clock, in which routine toasts hold.
import { isValidTimeZone, zonedParts } from '../deadlines/timeZones';

/** The notifier's view of the user's notification settings; any field may be missing. */
export interface ToastPrefs {
  desktopToastsEnabled?: boolean;
  quietHoursStart?: string | null;
  quietHoursEnd?: string | null;
  quietHoursTz?: string | null;
}

const TWO_DIGITS = /^\d\d$/;

/** "HH:MM" on a 24-hour clock → minutes after midnight; any other text → nothing. */
export function parseQuietTime(text: string | null | undefined): number | undefined {
  if (typeof text !== 'string' || text.length !== 5 || text[2] !== ':') return undefined;
  const hh = text.slice(0, 2);
  const mm = text.slice(3);
  if (!TWO_DIGITS.test(hh) || !TWO_DIGITS.test(mm)) return undefined;
  const hour = Number(hh);
  const minute = Number(mm);
  return hour <= 23 && minute <= 59 ? hour * 60 + minute : undefined;
}

/** Wall-clock minute of the day of `moment` in `zone`; an empty or unknown zone means UTC. */
export function minuteOfDayInZone(moment: Date, zone?: string | null): number {
  const epochMs = moment.getTime();
  // an invalid moment compares false everywhere, so it never opens a quiet window
  if (Number.isNaN(epochMs)) return Number.NaN;
  const named = typeof zone === 'string' ? zone.trim() : '';
  const { hour, minute } = zonedParts(named !== '' && isValidTimeZone(named) ? named : 'UTC', epochMs);
  return hour * 60 + minute;
}

/** Missing, malformed or equal times mean no quiet window at all. */
export function inQuietHours(prefs: ToastPrefs, now: Date): boolean {
  const start = parseQuietTime(prefs.quietHoursStart);
  const end = parseQuietTime(prefs.quietHoursEnd);
  if (start === undefined || end === undefined || start === end) return false;
  const m = minuteOfDayInZone(now, prefs.quietHoursTz);
  return start < end ? start <= m && m < end : m >= start || m < end;
}
