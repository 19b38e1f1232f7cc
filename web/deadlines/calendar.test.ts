// Date arithmetic and caching; the calendar's rule cases live in testdata/deadlines/.
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_BUSINESS_HOURS,
  ENGINE_PACK,
  LIGHT_ORDER,
  addDays,
  businessDaysBetween,
  compareYmd,
  isBusinessDay,
  isRealYmd,
  nextBusinessDay,
  weekdayOf,
  type BusinessCalendar,
  type DeadlineLight,
} from '.';

describe('date arithmetic', () => {
  it('agrees with the platform calendar day by day over sixty years', () => {
    const start = Date.UTC(1999, 11, 25);
    for (let i = 0; i < 366 * 60; i += 1) {
      const d = new Date(start + i * 86_400_000);
      const ymd = d.toISOString().slice(0, 10);
      expect(addDays('1999-12-25', i)).toBe(ymd);
      expect(weekdayOf(ymd)).toBe(d.getUTCDay());
    }
  });

  it('works on years the platform Date maps to the 1900s', () => {
    expect(addDays('0099-12-31', 1)).toBe('0100-01-01');
    expect(weekdayOf('0001-01-01')).toBe(1);
  });

  it.each([
    ['2028-02-29', true],
    ['2027-02-29', false],
    ['2026-04-31', false],
    ['2026-13-01', false],
    ['2026-1-01', false],
  ])('isRealYmd(%s) is %s', (date, real) => {
    expect(isRealYmd(date)).toBe(real);
  });

  it('compares as text', () => {
    expect([compareYmd('2026-11-02', '2026-11-10'), compareYmd('2026-11-10', '2026-11-10'), compareYmd('2027-01-01', '2026-12-31')]).toEqual([-1, 0, 1]);
  });
});

describe('calendars as values', () => {
  it('caches observed holidays per calendar, so two calendars on one pack answer for themselves', () => {
    const base: BusinessCalendar = { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS };
    const flagDay: BusinessCalendar = { ...base, holidayToggles: { 'flag-day': true } };
    expect(isBusinessDay(base, '2026-06-15')).toBe(true);
    expect(isBusinessDay(flagDay, '2026-06-15')).toBe(false);
    expect(isBusinessDay(base, '2026-06-15')).toBe(true);
  });

  it('sorts lights most urgent first', () => {
    const lights: DeadlineLight[] = ['neutral', 'ok', 'over', 'warn'];
    expect(lights.sort((a, b) => LIGHT_ORDER[a] - LIGHT_ORDER[b])).toEqual(['over', 'warn', 'ok', 'neutral']);
  });
});

describe('business days between two dates', () => {
  // the rule as written: count steps of nextBusinessDay until on or after `to`
  const stepped = (calendar: BusinessCalendar, from: string, to: string) => {
    let steps = 0;
    for (let d = from; d < to; d = nextBusinessDay(calendar, d)) steps += 1;
    return steps;
  };
  const calendars: [string, BusinessCalendar][] = [
    ['the built-in calendar', { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS }],
    [
      'toggles and closure days, some on weekends and year ends',
      {
        pack: ENGINE_PACK.calendar,
        holidayToggles: { 'flag-day': true, 'christmas-day': false },
        closureDays: ['2026-12-24', '2026-12-31', '2027-01-02', '2027-07-06', '2028-12-29', '2026-04-31', 'closed'],
        businessHours: DEFAULT_BUSINESS_HOURS,
      },
    ],
    [
      'a Saturday shift, a holiday carried into the next year and one that names no real day',
      {
        pack: {
          sundayShift: true,
          saturdayShift: true,
          holidays: [
            // a Sunday December 31 is observed on January 1, a day of the next year
            { id: 'year-end', label: 'Year end', rule: { month: 12, day: 31 } },
            { id: 'none', label: 'None', rule: { month: 2, day: 30 } },
          ],
        },
        businessHours: DEFAULT_BUSINESS_HOURS,
      },
    ],
  ];

  it.each(calendars)('counts as stepping does on %s, over short and long spans', (_name, calendar) => {
    for (let start = 0; start < 1200; start += 7) {
      const from = addDays('2025-12-20', start);
      for (const span of [-1, 0, 1, 2, 3, 6, 9, 13, 40, 370, 800]) {
        const to = addDays(from, span);
        expect(businessDaysBetween(calendar, from, to), `${from} to ${to}`).toBe(stepped(calendar, from, to));
      }
    }
  });

  it.each([
    ['2026-04-31', '2026-05-08'],
    ['2026-05-01', '2026-04-32'],
    ['2026-5-1', '2026-05-08'],
    ['2026-05-01', '2026-05-8'],
  ])('counts text that names no real day (%s to %s) as stepping does', (from, to) => {
    const calendar = calendars[0]?.[1] as BusinessCalendar;
    expect(businessDaysBetween(calendar, from, to)).toBe(stepped(calendar, from, to));
  });
});
