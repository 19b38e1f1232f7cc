import { describe, expect, it } from 'vitest';
import { inQuietHours, minuteOfDayInZone, parseQuietTime, type ToastPrefs } from './quietHours';

const NY = 'America/New_York';

describe('parseQuietTime', () => {
  it.each([
    ['00:00', 0],
    ['07:05', 425],
    ['23:59', 1439],
  ])('%s → %i', (text, minutes) => expect(parseQuietTime(text)).toBe(minutes));

  it.each(['9:00', '24:00', '12:60', '12-00', 'ab:cd', '+1:00', '1e:00', ' 9:00', '09:00 ', '', null, undefined])('refuses %j', (text) =>
    expect(parseQuietTime(text)).toBeUndefined(),
  );
});

describe('minuteOfDayInZone', () => {
  it.each([
    ['midnight reads 0, never 24', '2026-11-02T05:00:00Z', NY, 0],
    ['standard time', '2026-11-02T04:30:00Z', NY, 23 * 60 + 30],
    ['daylight time', '2026-07-01T22:00:00Z', NY, 18 * 60],
    ['empty zone is UTC', '2026-07-01T22:00:00Z', '', 22 * 60],
    ['unknown zone is UTC', '2026-07-01T22:00:00Z', 'Mars/Olympus', 22 * 60],
    ['missing zone is UTC', '2026-07-01T22:00:00Z', null, 22 * 60],
    ['a half-hour zone', '2026-07-01T22:00:00Z', 'Asia/Kolkata', 3 * 60 + 30],
  ])('%s', (_name, instant, zone, minutes) => {
    expect(minuteOfDayInZone(new Date(instant), zone)).toBe(minutes);
  });
});

describe('inQuietHours', () => {
  const night: ToastPrefs = { quietHoursStart: '21:00', quietHoursEnd: '07:00', quietHoursTz: NY };
  const work: ToastPrefs = { quietHoursStart: '09:00', quietHoursEnd: '17:00', quietHoursTz: NY };

  it.each([
    // window wrapping past midnight, in New York wall time
    ['23:30 EST inside the night window', night, '2026-11-03T04:30:00Z', true],
    ['06:59 EST still inside', night, '2026-11-03T11:59:00Z', true],
    ['07:00 EST is the end, outside', night, '2026-11-03T12:00:00Z', false],
    ['21:00 EDT is the start, inside', night, '2026-07-02T01:00:00Z', true],
    ['18:00 EDT outside (22:00 UTC would be inside)', night, '2026-07-01T22:00:00Z', false],
    // plain window
    ['09:00 start inside', work, '2026-11-03T14:00:00Z', true],
    ['17:00 end outside', work, '2026-11-03T22:00:00Z', false],
    ['08:59 before', work, '2026-11-03T13:59:00Z', false],
    // the zone decides: without one, UTC
    ['no zone: 22:00 UTC is inside the night window', { ...night, quietHoursTz: '' }, '2026-07-01T22:00:00Z', true],
    // spring-forward day: 02:00-03:00 does not exist, so the window never opens
    ['spring forward, 01:59 EST', { ...night, quietHoursStart: '02:00', quietHoursEnd: '03:00' }, '2026-03-08T06:59:00Z', false],
    ['spring forward, 03:00 EDT one minute later', { ...night, quietHoursStart: '02:00', quietHoursEnd: '03:00' }, '2026-03-08T07:00:00Z', false],
    ['spring forward, 01:30 inside 01:00-03:00', { ...night, quietHoursStart: '01:00', quietHoursEnd: '03:00' }, '2026-03-08T06:30:00Z', true],
    // fall-back day: 01:30 happens twice and is quiet both times
    ['fall back, first 01:30 (EDT)', { ...night, quietHoursStart: '01:00', quietHoursEnd: '02:00' }, '2026-11-01T05:30:00Z', true],
    ['fall back, second 01:30 (EST)', { ...night, quietHoursStart: '01:00', quietHoursEnd: '02:00' }, '2026-11-01T06:30:00Z', true],
    ['fall back, 02:00 EST', { ...night, quietHoursStart: '01:00', quietHoursEnd: '02:00' }, '2026-11-01T07:00:00Z', false],
  ])('%s', (_name, prefs, instant, quiet) => {
    expect(inQuietHours(prefs, new Date(instant))).toBe(quiet);
  });

  it.each([
    ['equal times', { quietHoursStart: '22:00', quietHoursEnd: '22:00', quietHoursTz: NY }],
    ['a four-character time', { quietHoursStart: '9:00', quietHoursEnd: '07:00', quietHoursTz: NY }],
    ['a missing end', { quietHoursStart: '21:00', quietHoursTz: NY }],
    ['empty times', { quietHoursStart: '', quietHoursEnd: '', quietHoursTz: NY }],
    ['no preferences', {}],
  ])('never quiet with %s', (_name, prefs: ToastPrefs) => {
    for (let hour = 0; hour < 24; hour += 1) {
      expect(inQuietHours(prefs, new Date(Date.UTC(2026, 10, 3, hour, 15)))).toBe(false);
    }
  });
});

describe('an invalid moment', () => {
  it('opens no quiet window', () => {
    expect(inQuietHours({ quietHoursStart: '00:00', quietHoursEnd: '23:59', quietHoursTz: NY }, new Date(Number.NaN))).toBe(false);
  });
});
