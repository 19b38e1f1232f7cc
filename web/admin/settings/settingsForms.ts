// What the settings panels show and store for a few inputs: fees typed in dollars, the
// closure days as chips, and the time-zone choice with its free field.

/** Cents shown as dollars with two decimals. */
export function dollarsText(cents: number): string {
  return Number.isFinite(cents) ? (cents / 100).toFixed(2) : '0.00';
}

/** A typed number; anything that is not a number is 0. */
export function numberOrZero(typed: string): number {
  const n = typed.trim() === '' ? Number.NaN : Number(typed);
  return Number.isFinite(n) ? n : 0;
}

/** Dollars typed, as whole cents. */
export function centsFromDollars(typed: string): number {
  return Math.round(numberOrZero(typed) * 100);
}

/** The paper copy fee in cents above which the screen hints at the statute's cap. */
export const COPY_FEE_CAP_CENTS = 25;

export function closureDayList(stored: string): string[] {
  return stored
    .split(',')
    .map((d) => d.trim())
    .filter((d) => d !== '');
}

/** The text with the date added (unless listed), sorted ascending. */
export function addClosureDay(stored: string, date: string): string {
  const days = closureDayList(stored);
  if (date === '' || days.includes(date)) return stored;
  return [...days, date].sort().join(', ');
}

export function removeClosureDay(stored: string, date: string): string {
  return closureDayList(stored)
    .filter((d) => d !== date)
    .join(', ');
}

export const TIME_ZONE_SHORTLIST = [
  { zone: 'America/New_York', label: 'Eastern (New York)' },
  { zone: 'America/Chicago', label: 'Central (Chicago)' },
  { zone: 'America/Denver', label: 'Mountain (Denver)' },
  { zone: 'America/Phoenix', label: 'Mountain — no daylight saving (Phoenix)' },
  { zone: 'America/Los_Angeles', label: 'Pacific (Los Angeles)' },
  { zone: 'America/Anchorage', label: 'Alaska (Anchorage)' },
  { zone: 'Pacific/Honolulu', label: 'Hawaii (Honolulu)' },
] as const;

export const ALL_TIME_ZONES = '*all';

const onShortlist = (zone: string) => TIME_ZONE_SHORTLIST.some((z) => z.zone === zone);

/** The choice shown: the zone when shortlisted, else "All time zones…" when searching or when a stored zone is off the list. */
export function timeZoneChoice(zone: string, searching: boolean): string {
  if (onShortlist(zone) && !searching) return zone;
  if (searching || zone.trim() !== '') return ALL_TIME_ZONES;
  return '';
}

/** Every zone the platform lists, sorted; the shortlist when it lists none. */
export function allTimeZones(): string[] {
  const listed = typeof Intl.supportedValuesOf === 'function' ? Intl.supportedValuesOf('timeZone') : [];
  return listed.length > 0 ? [...listed].sort() : TIME_ZONE_SHORTLIST.map((z) => z.zone);
}

/** "Tue 3:04 PM EST": the moment in the zone, for the calendar's reassurance line. */
export function localTimeText(zone: string, now: Date): string {
  return new Intl.DateTimeFormat('en-US', {
    timeZone: zone,
    weekday: 'short',
    hour: 'numeric',
    minute: '2-digit',
    timeZoneName: 'short',
  }).format(now);
}

/** A header image address inside a CSS url("…"): backslashes, double quotes and parentheses escaped. */
export function cssUrl(address: string): string {
  return `url("${address.replace(/[\\"()]/g, (c) => `\\${c}`)}")`;
}
