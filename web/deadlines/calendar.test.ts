// @vitest-environment node
// Date arithmetic and caching; the calendar's rule cases live in testdata/deadlines/.
import { describe, expect, it } from 'vitest';
import {
  DEFAULT_BUSINESS_HOURS,
  ENGINE_PACK,
  LIGHT_ORDER,
  addDays,
  compareYmd,
  isBusinessDay,
  isRealYmd,
  todayLocalYmd,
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

  it('compares as text and formats the local date of an instant', () => {
    expect([compareYmd('2026-11-02', '2026-11-10'), compareYmd('2026-11-10', '2026-11-10'), compareYmd('2027-01-01', '2026-12-31')]).toEqual([-1, 0, 1]);
    expect(todayLocalYmd(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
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
