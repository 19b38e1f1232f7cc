// Conversions between UTC instants and tenant wall-clock time. Deadlines are counted in
// tenant-local dates; instants are stored in UTC.

export const DEFAULT_TIME_ZONE = 'America/New_York';

export interface WallClockParts {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

export interface ZonedTime {
  /** "YYYY-MM-DD" in the zone. */
  date: string;
  /** Minute of the day, 0..1439. */
  minutes: number;
}

// Building a formatter is costly on the platform; one per zone for the page's life.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(zone: string): Intl.DateTimeFormat {
  let f = formatters.get(zone);
  if (f === undefined) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
    formatters.set(zone, f);
  }
  return f;
}

/** True exactly when the platform accepts the text as a formatter's time zone. */
export function isValidTimeZone(zone: unknown): boolean {
  if (typeof zone !== 'string' || zone === '') return false;
  try {
    formatterFor(zone);
    return true;
  } catch {
    return false;
  }
}

export function zonedParts(zone: string, epochMs: number): WallClockParts {
  const parts: Record<string, number> = {};
  for (const p of formatterFor(zone).formatToParts(new Date(epochMs))) {
    if (p.type !== 'literal') parts[p.type] = Number(p.value);
  }
  return {
    year: parts['year'] ?? NaN,
    month: parts['month'] ?? NaN,
    day: parts['day'] ?? NaN,
    // some platforms write midnight as 24 even in the h23 cycle
    hour: (parts['hour'] ?? NaN) % 24,
    minute: parts['minute'] ?? NaN,
    second: parts['second'] ?? NaN,
  };
}

export function zoneOffsetMinutes(zone: string, epochMs: number): number {
  const p = zonedParts(zone, epochMs);
  const asUtc = Date.UTC(p.year, p.month - 1, p.day, p.hour, p.minute, p.second);
  return Math.round((asUtc - epochMs) / 60_000);
}

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/**
 * The UTC instant of a tenant-local date and minute. A time in a spring-forward gap lands
 * as far past the gap's start as it was written (02:30 -> 03:30 daylight time); a time in
 * a fall-back overlap takes the first (daylight-time) occurrence.
 */
export function zonedTimeToInstant(date: string, minutes: number, zone: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const year = Number(m?.[1]);
  const month = Number(m?.[2]);
  const day = Number(m?.[3]);
  if (!m || year < 1900 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    throw new Error(`invalid date: ${date}`);
  }
  if (!Number.isInteger(minutes) || minutes < 0 || minutes > 1439) throw new Error(`invalid minutes: ${minutes}`);
  const guess = Date.UTC(year, month - 1, day) + minutes * 60_000;
  const first = zoneOffsetMinutes(zone, guess);
  const candidate = guess - first * 60_000;
  const second = zoneOffsetMinutes(zone, candidate);
  let answer = candidate;
  if (second !== first) {
    const retry = guess - second * 60_000;
    answer = zoneOffsetMinutes(zone, retry) === second ? retry : guess - Math.min(first, second) * 60_000;
  }
  return new Date(answer).toISOString();
}

const DAY_MS = 86_400_000;

/** The zone's offset from UTC in milliseconds (whole seconds) at an instant. */
function offsetMsAt(zone: string, epochMs: number): number {
  const p = zonedParts(zone, epochMs);
  // setUTCFullYear, unlike Date.UTC, keeps a year below 100 as written
  const wall = new Date(0).setUTCFullYear(p.year, p.month - 1, p.day) + ((p.hour * 60 + p.minute) * 60 + p.second) * 1000;
  return wall - Math.floor(epochMs / 1000) * 1000;
}

// A zone's offset over each UTC day it was asked about, or null for a day its offset changes
// within: a list of thousands of instants then asks the formatter a few times a day, not once
// an instant. Bounded so that a long session does not keep every day it ever saw.
const DAY_OFFSET_LIMIT = 100_000;
const dayOffsets = new Map<string, Map<number, number | null>>();

function offsetMsOn(zone: string, epochMs: number): number {
  let days = dayOffsets.get(zone);
  if (days === undefined) {
    days = new Map();
    dayOffsets.set(zone, days);
  }
  const day = Math.floor(epochMs / DAY_MS);
  let offset = days.get(day);
  if (offset === undefined) {
    // offsets change at most once a day, so the same offset at both ends holds all day
    const first = offsetMsAt(zone, day * DAY_MS);
    offset = first === offsetMsAt(zone, (day + 1) * DAY_MS - 1000) ? first : null;
    if (days.size >= DAY_OFFSET_LIMIT) days.clear();
    days.set(day, offset);
  }
  return offset ?? offsetMsAt(zone, epochMs);
}

const pad2 = (n: number) => (n < 10 ? `0${n}` : String(n));

/** The tenant-local date and minute of an instant that states its offset. */
export function instantToZonedTime(instant: string, zone: string): ZonedTime {
  if (!/(?:Z|[+-]\d{2}:?\d{2})$/.test(instant)) throw new Error(`instant lacks an explicit offset: ${instant}`);
  // "+0500" is ISO-8601 too, but the platform's parser only promises "+05:00"
  const normalised = instant.endsWith('Z') ? instant : instant.replace(/([+-]\d{2})(\d{2})$/, '$1:$2');
  const ms = Date.parse(normalised);
  if (Number.isNaN(ms)) throw new Error(`invalid instant: ${instant}`);
  // the wall clock in the zone, read off a UTC date shifted by the offset (formatters keep whole seconds)
  const local = new Date(Math.floor(ms / 1000) * 1000 + offsetMsOn(zone, ms));
  const date = `${local.getUTCFullYear()}-${pad2(local.getUTCMonth() + 1)}-${pad2(local.getUTCDate())}`;
  return { date, minutes: local.getUTCHours() * 60 + local.getUTCMinutes() };
}

/**
 * Today on the agency's calendar: the date in its zone at `now`. Every "today" (lights,
 * default dates) is this one, so a device in another zone, or a UTC date near midnight,
 * never shifts a deadline by a day.
 */
export function agencyToday(zone: string, now: Date = new Date()): string {
  return instantToZonedTime(now.toISOString(), zone).date;
}

/** "Mar 2, 2026, 10:00 AM" (or "Mar 2, 2026" without the time): an instant as the agency
 *  reads it in its own zone; the text as it stands when it is no instant. */
export function instantInWords(instant: string, zone: string, withTime = true): string {
  const at = new Date(instant);
  if (instant === '' || Number.isNaN(at.getTime())) return instant;
  try {
    return new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      dateStyle: 'medium',
      ...(withTime ? { timeStyle: 'short' as const } : {}),
    }).format(at);
  } catch {
    return instant;
  }
}
