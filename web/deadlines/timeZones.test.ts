import { describe, expect, it } from 'vitest';
import { agencyToday, instantInWords, instantToZonedTime, isValidTimeZone, zonedTimeToInstant, zoneOffsetMinutes } from './timeZones';

const NY = 'America/New_York';

describe('zonedTimeToInstant', () => {
  it.each([
    ['an ordinary winter time', '2024-01-15', 540, NY, '2024-01-15T14:00:00.000Z'],
    ['a time in the spring-forward gap, moved past it', '2024-03-10', 150, NY, '2024-03-10T07:30:00.000Z'],
    ['the first minute after the gap', '2024-03-10', 180, NY, '2024-03-10T07:00:00.000Z'],
    ['a time in the fall-back overlap, first occurrence', '2024-11-03', 90, NY, '2024-11-03T05:30:00.000Z'],
    ['the last minute of the day', '2024-06-30', 1439, NY, '2024-07-01T03:59:00.000Z'],
    ['a leap day', '2024-02-29', 0, 'UTC', '2024-02-29T00:00:00.000Z'],
    ['a zone east of UTC with a half-hour offset', '2024-01-01', 0, 'Asia/Kolkata', '2023-12-31T18:30:00.000Z'],
  ])('%s', (_name, date, minutes, zone, instant) => {
    expect(zonedTimeToInstant(date, minutes, zone)).toBe(instant);
  });

  it.each([
    ['2023-02-29', 0, 'invalid date: 2023-02-29'],
    ['2024-04-31', 0, 'invalid date: 2024-04-31'],
    ['1899-12-31', 0, 'invalid date: 1899-12-31'],
    ['2024-1-05', 0, 'invalid date: 2024-1-05'],
    ['2024-13-01', 0, 'invalid date: 2024-13-01'],
    ['2024-07-01', 1440, 'invalid minutes: 1440'],
    ['2024-07-01', -1, 'invalid minutes: -1'],
    ['2024-07-01', 12.5, 'invalid minutes: 12.5'],
  ])('refuses %s at minute %s', (date, minutes, message) => {
    expect(() => zonedTimeToInstant(date, minutes, NY)).toThrow(new Error(message));
  });

  it('refuses a zone the platform does not know', () => {
    expect(() => zonedTimeToInstant('2024-07-01', 0, 'Mars/Olympus')).toThrow(RangeError);
  });
});

describe('instantToZonedTime', () => {
  it.each([
    ['2024-07-01T03:59:00Z', NY, { date: '2024-06-30', minutes: 1439 }],
    ['2024-07-01T03:59:59.999Z', NY, { date: '2024-06-30', minutes: 1439 }],
    ['2024-07-01T00:00:00-04:00', NY, { date: '2024-07-01', minutes: 0 }],
    ['2024-07-01T09:15:00+0530', 'UTC', { date: '2024-07-01', minutes: 225 }],
    ['2024-11-03T05:30:00Z', NY, { date: '2024-11-03', minutes: 90 }],
    ['2024-11-03T06:30:00Z', NY, { date: '2024-11-03', minutes: 90 }],
    // 23:30 on a winter evening in New York is already the next day in UTC
    ['2026-01-06T04:30:00Z', NY, { date: '2026-01-05', minutes: 1410 }],
    ['2026-01-06T04:30:00Z', 'Asia/Tokyo', { date: '2026-01-06', minutes: 810 }],
  ])('%s in %s', (instant, zone, zoned) => {
    expect(instantToZonedTime(instant, zone)).toEqual(zoned);
    // the agency's today is the date of its wall clock, whatever the device's zone
    expect(agencyToday(zone, new Date(instant))).toBe(zoned.date);
  });

  it.each([
    ['2024-07-01T03:59:00', 'instant lacks an explicit offset: 2024-07-01T03:59:00'],
    ['2024-07-01', 'instant lacks an explicit offset: 2024-07-01'],
    ['not a timeZ', 'invalid instant: not a timeZ'],
  ])('refuses %s', (instant, message) => {
    expect(() => instantToZonedTime(instant, NY)).toThrow(new Error(message));
  });
});

describe('zone helpers', () => {
  it('tells real zones from anything else without throwing', () => {
    expect([NY, 'UTC', 'Asia/Kolkata'].map(isValidTimeZone)).toEqual([true, true, true]);
    expect(['', 'Mars/Olympus', null, 42, undefined].map(isValidTimeZone)).toEqual([false, false, false, false, false]);
  });

  it('gives offsets in whole minutes on both sides of a change', () => {
    expect(zoneOffsetMinutes(NY, Date.parse('2024-03-10T06:59:00Z'))).toBe(-300);
    expect(zoneOffsetMinutes(NY, Date.parse('2024-03-10T07:00:00.500Z'))).toBe(-240);
  });
});

describe('instantInWords', () => {
  it.each([
    ['a UTC instant, read in New York', '2026-03-02T15:00:00Z', NY, true, 'Mar 2, 2026, 10:00 AM'],
    ['late evening UTC is the day before in New York', '2026-03-03T03:30:00Z', NY, false, 'Mar 2, 2026'],
    ['no instant at all', 'last Tuesday', NY, true, 'last Tuesday'],
    ['an unknown zone', '2026-03-02T15:00:00Z', 'Mars/Olympus', true, '2026-03-02T15:00:00Z'],
  ])('%s', (_name, instant, zone, withTime, text) => {
    expect(instantInWords(instant, zone, withTime)).toBe(text);
  });
});

describe('instantToZonedTime over many instants', () => {
  // the day-by-day offsets it keeps must give what the formatter gives for every instant
  it.each([NY, 'Asia/Kolkata', 'Australia/Lord_Howe', 'Europe/London', 'America/St_Johns'])('agrees with the formatter in %s', (zone) => {
    const formatter = new Intl.DateTimeFormat('en-US', {
      timeZone: zone,
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
    });
    // every three hours and some minutes and seconds over two years, through each change of offset
    for (let ms = Date.UTC(2023, 0, 1); ms < Date.UTC(2025, 0, 1); ms += 11_111_017) {
      const p = Object.fromEntries(formatter.formatToParts(new Date(ms)).map((x) => [x.type, x.value]));
      const expected = { date: `${p['year']}-${p['month']}-${p['day']}`, minutes: (Number(p['hour']) % 24) * 60 + Number(p['minute']) };
      expect(instantToZonedTime(new Date(ms).toISOString(), zone)).toEqual(expected);
    }
  });

  it('reads the minutes on both sides of a change', () => {
    expect(instantToZonedTime('2024-03-10T06:59:59.999Z', NY)).toEqual({ date: '2024-03-10', minutes: 119 });
    expect(instantToZonedTime('2024-03-10T07:00:00Z', NY)).toEqual({ date: '2024-03-10', minutes: 180 });
    expect(instantToZonedTime('2024-11-03T05:59:59Z', NY)).toEqual({ date: '2024-11-03', minutes: 119 });
    expect(instantToZonedTime('2024-11-03T06:00:00Z', NY)).toEqual({ date: '2024-11-03', minutes: 60 });
  });
});
