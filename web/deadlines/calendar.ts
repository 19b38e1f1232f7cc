// Business calendar: date arithmetic on "YYYY-MM-DD" text, holiday observance,
// business-day stepping, deemed receipt and the deadline light. Every function is a
// pure function of its arguments; "today" is always passed in.

export type Ymd = string;

export type WeekdayName = 'sunday' | 'monday' | 'tuesday' | 'wednesday' | 'thursday' | 'friday' | 'saturday';

export const WEEKDAY_INDEX: Readonly<Record<WeekdayName, number>> = {
  sunday: 0,
  monday: 1,
  tuesday: 2,
  wednesday: 3,
  thursday: 4,
  friday: 5,
  saturday: 6,
};

export type HolidayOrdinal = 1 | 2 | 3 | 4 | 'last';

export interface FixedDayRule {
  readonly month: number;
  readonly day: number;
}

export interface NthWeekdayRule {
  readonly month: number;
  readonly weekday: WeekdayName;
  readonly ordinal: HolidayOrdinal;
}

/** The given weekday after the first `afterFirst` weekday of the month; `ordinal` is carried and ignored. */
export interface WeekdayAfterFirstRule {
  readonly month: number;
  readonly weekday: WeekdayName;
  readonly afterFirst: 'monday';
  readonly ordinal?: HolidayOrdinal;
}

export type HolidayRule = FixedDayRule | NthWeekdayRule | WeekdayAfterFirstRule;

export interface HolidayEntry {
  readonly id: string;
  readonly label: string;
  readonly rule: HolidayRule;
  /** Absent means observed. */
  readonly defaultObserved?: boolean;
  readonly tenantToggleable?: boolean;
  readonly notes?: string;
}

export interface PackCalendar {
  readonly sundayShift: boolean;
  readonly saturdayShift: boolean;
  readonly holidays: readonly HolidayEntry[];
  readonly citation?: string;
}

export interface BusinessHours {
  readonly openMinutes: number;
  readonly closeMinutes: number;
}

export const DEFAULT_BUSINESS_HOURS: BusinessHours = Object.freeze({ openMinutes: 540, closeMinutes: 1020 });

/**
 * The tenant's calendar. Treat it as a value: observed holidays are cached per
 * calendar object, so a changed calendar must be a new object.
 */
export interface BusinessCalendar {
  readonly pack: PackCalendar;
  readonly holidayToggles?: Readonly<Record<string, boolean>>;
  readonly closureDays?: readonly Ymd[];
  readonly businessHours: BusinessHours;
}

/** A wall-clock moment in the tenant's time zone. */
export interface ZonedArrival {
  readonly date: Ymd;
  /** Minutes after midnight, 0..1439. */
  readonly minutes: number;
}

export interface DeemedReceipt {
  readonly date: Ymd;
  readonly minutes: number;
  readonly shifted: boolean;
}

export type DeadlineLight = 'over' | 'warn' | 'ok' | 'neutral';

export const LIGHT_ORDER: Readonly<Record<DeadlineLight, number>> = { over: 0, warn: 1, ok: 2, neutral: 3 };

export type DeadlineUnit = 'business-days' | 'calendar-days';

// ---------- Plain date arithmetic ----------

export function pad2(n: number): string {
  // months and days, written for every date the engine works out
  return n >= 0 && n < 10 ? `0${n}` : String(n).padStart(2, '0');
}

/** Years are four digits, so that dates keep comparing as text. */
export function formatYmd(year: number, month: number, day: number): Ymd {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

export function parseYmd(date: Ymd): [year: number, month: number, day: number] {
  const [y = '', m = '', d = ''] = date.split('-');
  return [Number(y), Number(m), Number(d)];
}

// Day counts on the proleptic Gregorian calendar (day 0 = 1970-01-01), done by hand so
// that no time zone or Date quirk (years below 100) can move a date.
function daysFromCivil(year: number, month: number, day: number): number {
  const y = month <= 2 ? year - 1 : year;
  const era = Math.floor(y / 400);
  const yoe = y - era * 400;
  const mp = (month + 9) % 12;
  const doy = Math.floor((153 * mp + 2) / 5) + day - 1;
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy;
  return era * 146097 + doe - 719468;
}

function civilFromDays(days: number): [number, number, number] {
  const z = days + 719468;
  const era = Math.floor(z / 146097);
  const doe = z - era * 146097;
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
  const mp = Math.floor((5 * doy + 2) / 153);
  const day = doy - Math.floor((153 * mp + 2) / 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  return [yoe + era * 400 + (month <= 2 ? 1 : 0), month, day];
}

function dayNumber(date: Ymd): number {
  const digits = ymdDigits(date);
  if (digits !== undefined) return daysFromCivil(digits[0], digits[1], digits[2]);
  const [y, m, d] = parseYmd(date);
  return daysFromCivil(y, m, d);
}

// Year, month and day of text in the "YYYY-MM-DD" shape (whatever the numbers), read
// digit by digit: the counting and stepping paths call this for every date they get.
function ymdDigits(date: Ymd): [number, number, number] | undefined {
  if (date.length !== 10 || date.charCodeAt(4) !== 45 || date.charCodeAt(7) !== 45) return undefined;
  let year = 0;
  for (let i = 0; i < 4; i++) {
    const c = date.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return undefined;
    year = year * 10 + c;
  }
  const m1 = date.charCodeAt(5) - 48;
  const m2 = date.charCodeAt(6) - 48;
  const d1 = date.charCodeAt(8) - 48;
  const d2 = date.charCodeAt(9) - 48;
  if (m1 < 0 || m1 > 9 || m2 < 0 || m2 > 9 || d1 < 0 || d1 > 9 || d2 < 0 || d2 > 9) return undefined;
  return [year, m1 * 10 + m2, d1 * 10 + d2];
}

function fromDayNumber(days: number): Ymd {
  const [y, m, d] = civilFromDays(days);
  return formatYmd(y, m, d);
}

function daysInMonth(year: number, month: number): number {
  return daysFromCivil(month === 12 ? year + 1 : year, month === 12 ? 1 : month + 1, 1) - daysFromCivil(year, month, 1);
}

// The day number of "YYYY-MM-DD" text that names a day that exists, else undefined.
function realDayNumber(date: Ymd): number | undefined {
  const digits = ymdDigits(date);
  if (digits === undefined) return undefined;
  const [year, month, day] = digits;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return undefined;
  return daysFromCivil(year, month, day);
}

/** True when the text names a day that exists (not "2026-04-31"). */
export function isRealYmd(date: Ymd): boolean {
  return realDayNumber(date) !== undefined;
}

/** 0 Sunday .. 6 Saturday. */
/** "2026-03-03" → "March 3, 2026"; anything else as it is. */
export function dateInWords(date: string): string {
  if (!isRealYmd(date)) return date;
  const [y, m, d] = parseYmd(date);
  return new Intl.DateTimeFormat('en-US', { year: 'numeric', month: 'long', day: 'numeric', timeZone: 'UTC' }).format(new Date(Date.UTC(y, m - 1, d)));
}

export function weekdayOf(date: Ymd): number {
  // 1970-01-01 was a Thursday
  return (((dayNumber(date) + 4) % 7) + 7) % 7;
}

export function addDays(date: Ymd, n: number): Ymd {
  return fromDayNumber(dayNumber(date) + n);
}

export function compareYmd(a: Ymd, b: Ymd): -1 | 0 | 1 {
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---------- Holidays ----------

function weekdayNumber(weekday: WeekdayName | number): number {
  return typeof weekday === 'number' ? weekday : WEEKDAY_INDEX[weekday];
}

export function nthWeekdayOfMonth(year: number, month: number, weekday: WeekdayName | number, ordinal: HolidayOrdinal): Ymd {
  const wd = weekdayNumber(weekday);
  if (ordinal === 'last') {
    const last = formatYmd(year, month, daysInMonth(year, month));
    return addDays(last, -((weekdayOf(last) - wd + 7) % 7));
  }
  const firstWeekday = weekdayOf(formatYmd(year, month, 1));
  return formatYmd(year, month, 1 + ((wd - firstWeekday + 7) % 7) + (ordinal - 1) * 7);
}

/** The day a rule falls on in a year, before any observance shift. */
export function holidayDate(rule: HolidayRule, year: number): Ymd {
  if ('day' in rule) return formatYmd(year, rule.month, rule.day);
  if ('afterFirst' in rule) {
    let date = addDays(nthWeekdayOfMonth(year, rule.month, rule.afterFirst, 1), 1);
    const wd = WEEKDAY_INDEX[rule.weekday];
    while (weekdayOf(date) !== wd) date = addDays(date, 1);
    return date;
  }
  return nthWeekdayOfMonth(year, rule.month, rule.weekday, rule.ordinal);
}

function isObserved(calendar: BusinessCalendar, holiday: HolidayEntry): boolean {
  const toggle = calendar.holidayToggles?.[holiday.id];
  if (typeof toggle === 'boolean') return toggle;
  if (typeof holiday.defaultObserved === 'boolean') return holiday.defaultObserved;
  return true;
}

function computeObservedHolidays(calendar: BusinessCalendar, year: number): Set<Ymd> {
  const observed = new Set<Ymd>();
  for (const holiday of calendar.pack.holidays) {
    if (!isObserved(calendar, holiday)) continue;
    let date = holidayDate(holiday.rule, year);
    // A rule such as April 31 names no real day: it must close nothing, so it is
    // never shifted onto a real one.
    if (isRealYmd(date)) {
      if (calendar.pack.sundayShift && weekdayOf(date) === 0) {
        date = addDays(date, 1);
        while (observed.has(date)) date = addDays(date, 1);
      }
      if (calendar.pack.saturdayShift && weekdayOf(date) === 6) date = addDays(date, -1);
    }
    observed.add(date);
  }
  return observed;
}

const holidayCache = new WeakMap<BusinessCalendar, Map<number, ReadonlySet<Ymd>>>();

/** The dates on which the calendar's observed holidays of a year fall. */
export function observedHolidays(calendar: BusinessCalendar, year: number): ReadonlySet<Ymd> {
  let byYear = holidayCache.get(calendar);
  if (byYear === undefined) {
    byYear = new Map();
    holidayCache.set(calendar, byYear);
  }
  let set = byYear.get(year);
  if (set === undefined) {
    set = computeObservedHolidays(calendar, year);
    byYear.set(year, set);
  }
  return set;
}

// ---------- Business days ----------

const closureCache = new WeakMap<readonly Ymd[], ReadonlySet<Ymd>>();

function closureSet(days: readonly Ymd[]): ReadonlySet<Ymd> {
  let set = closureCache.get(days);
  if (set === undefined) {
    set = new Set(days);
    closureCache.set(days, set);
  }
  return set;
}

// Answers per calendar and date: stepping asks about the same few hundred days again and again.
const businessDayCache = new WeakMap<BusinessCalendar, Map<Ymd, boolean>>();

export function isBusinessDay(calendar: BusinessCalendar, date: Ymd): boolean {
  let answers = businessDayCache.get(calendar);
  if (answers === undefined) {
    answers = new Map();
    businessDayCache.set(calendar, answers);
  }
  let answer = answers.get(date);
  if (answer === undefined) {
    answer = computeIsBusinessDay(calendar, date);
    answers.set(date, answer);
  }
  return answer;
}

function computeIsBusinessDay(calendar: BusinessCalendar, date: Ymd): boolean {
  const wd = weekdayOf(date);
  if (wd === 0 || wd === 6) return false;
  if (calendar.closureDays !== undefined && closureSet(calendar.closureDays).has(date)) return false;
  const [year] = parseYmd(date);
  // a shift can carry a holiday across New Year, so the neighbouring years count too
  for (const y of [year, year - 1, year + 1]) {
    if (observedHolidays(calendar, y).has(date)) return false;
  }
  return true;
}

// The same answers by day number, so that stepping formats only the date it lands on.
const businessDayNumberCache = new WeakMap<BusinessCalendar, Map<number, boolean>>();

function isBusinessDayNumber(calendar: BusinessCalendar, day: number): boolean {
  let answers = businessDayNumberCache.get(calendar);
  if (answers === undefined) {
    answers = new Map();
    businessDayNumberCache.set(calendar, answers);
  }
  let answer = answers.get(day);
  if (answer === undefined) {
    answer = isBusinessDay(calendar, fromDayNumber(day));
    answers.set(day, answer);
  }
  return answer;
}

// n steps of one business day each, forward (+1) or back (-1), by day number.
function stepBusinessDayNumbers(calendar: BusinessCalendar, date: Ymd, n: number, direction: 1 | -1): Ymd {
  let day = dayNumber(date);
  for (let i = 0; i < n; i++) {
    day += direction;
    while (!isBusinessDayNumber(calendar, day)) day += direction;
  }
  return fromDayNumber(day);
}

/** The first business day strictly after the date. */
export function nextBusinessDay(calendar: BusinessCalendar, date: Ymd): Ymd {
  return stepBusinessDayNumbers(calendar, date, 1, 1);
}

/** n business days after the date; n = 0 returns the date itself, business day or not. */
export function addBusinessDays(calendar: BusinessCalendar, date: Ymd, n: number): Ymd {
  return n > 0 ? stepBusinessDayNumbers(calendar, date, n, 1) : date;
}

export function subtractBusinessDays(calendar: BusinessCalendar, date: Ymd, n: number): Ymd {
  return n > 0 ? stepBusinessDayNumbers(calendar, date, n, -1) : date;
}

export function addDuration(calendar: BusinessCalendar, date: Ymd, n: number, unit: string): Ymd {
  if (unit === 'business-days') return addBusinessDays(calendar, date, n);
  if (unit === 'calendar-days') return addDays(date, n);
  throw new Error(`unknown deadline unit: ${unit}`);
}

/**
 * Business-day steps from `from` until on or after `to`; 0 when `from` is not before
 * `to`. A `to` that is not a business day counts as the business day after it.
 */
export function businessDaysBetween(calendar: BusinessCalendar, from: Ymd, to: Ymd): number {
  if (from >= to) return 0;
  // Text that names no real day orders differently from its day number, so only real
  // dates take the counted path.
  const fromDay = realDayNumber(from);
  const toDay = realDayNumber(to);
  if (fromDay === undefined || toDay === undefined) return stepBusinessDays(calendar, from, to);
  // Every step lands on the next business day; the last is the first one on or after
  // `to`, the others are the business days strictly between the two dates.
  const first = fromDay + 1;
  const last = toDay - 1;
  if (last < first) return 1;
  return 1 + weekdaysBefore(last + 1) - weekdaysBefore(first) - closedWeekdaysIn(calendar, first, last);
}

function stepBusinessDays(calendar: BusinessCalendar, from: Ymd, to: Ymd): number {
  let steps = 0;
  let d = from;
  while (d < to) {
    d = nextBusinessDay(calendar, d);
    steps++;
  }
  return steps;
}

/** Monday-to-Friday days among the day numbers below `day`, counted from a Sunday. */
function weekdaysBefore(day: number): number {
  // day -4 was a Sunday; each whole week holds five weekdays, the part week up to five more
  const m = day + 4;
  const weeks = Math.floor(m / 7);
  const rest = m - weeks * 7;
  return weeks * 5 + Math.min(5, Math.max(0, rest - 1));
}

// Per calendar and year: the day numbers of that year's weekdays that are closed (a
// closure day or an observed holiday of the year or its neighbours), sorted.
const closedWeekdayCache = new WeakMap<BusinessCalendar, Map<number, readonly number[]>>();

function closedWeekdaysOfYear(calendar: BusinessCalendar, year: number): readonly number[] {
  let byYear = closedWeekdayCache.get(calendar);
  if (byYear === undefined) {
    byYear = new Map();
    closedWeekdayCache.set(calendar, byYear);
  }
  let days = byYear.get(year);
  if (days === undefined) {
    const closed = new Set<number>();
    const consider = (date: Ymd) => {
      const day = realDayNumber(date);
      if (day === undefined || civilFromDays(day)[0] !== year) return;
      const wd = (((day + 4) % 7) + 7) % 7;
      if (wd !== 0 && wd !== 6) closed.add(day);
    };
    for (const date of calendar.closureDays ?? []) consider(date);
    for (const y of [year, year - 1, year + 1]) for (const date of observedHolidays(calendar, y)) consider(date);
    days = [...closed].sort((a, b) => a - b);
    byYear.set(year, days);
  }
  return days;
}

/** How many sorted numbers are below `value`. */
function countBelow(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if ((sorted[mid] ?? 0) < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function closedWeekdaysIn(calendar: BusinessCalendar, first: number, last: number): number {
  const [firstYear] = civilFromDays(first);
  const [lastYear] = civilFromDays(last);
  let count = 0;
  for (let year = firstYear; year <= lastYear; year++) {
    const days = closedWeekdaysOfYear(calendar, year);
    count += countBelow(days, last + 1) - countBelow(days, first);
  }
  return count;
}

// ---------- Receipt, light and internal targets ----------

/** The day and minute the clock starts: arrival inside business hours, else the next opening. */
export function computeDeemedReceipt(calendar: BusinessCalendar, arrival: ZonedArrival): DeemedReceipt {
  const { openMinutes, closeMinutes } = calendar.businessHours;
  const businessDay = isBusinessDay(calendar, arrival.date);
  if (businessDay && arrival.minutes >= openMinutes && arrival.minutes < closeMinutes) {
    return { date: arrival.date, minutes: arrival.minutes, shifted: false };
  }
  const date = businessDay && arrival.minutes < openMinutes ? arrival.date : nextBusinessDay(calendar, arrival.date);
  return { date, minutes: openMinutes, shifted: true };
}

/** The light of a due date on a given day; anything but a running clock is neutral. */
export function deadlineLight(calendar: BusinessCalendar, due: Ymd | null | undefined, today: Ymd, clockState: string = 'running'): DeadlineLight {
  if (due === null || due === undefined || due === '' || clockState !== 'running') return 'neutral';
  if (today > due) return 'over';
  if (businessDaysBetween(calendar, today, due) <= 2) return 'warn';
  return 'ok';
}

/** A department's internal target: `buffer` business days before the last business day on or before the deadline. */
export function internalDueDate(calendar: BusinessCalendar, deadline: Ymd, buffer = 3): Ymd {
  let d = deadline;
  while (!isBusinessDay(calendar, d)) d = addDays(d, -1);
  return subtractBusinessDays(calendar, d, buffer);
}
