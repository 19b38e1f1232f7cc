import { describe, expect, it } from 'vitest';
import type { MyMembership } from '../data/directories';
import {
  browserTimeZone,
  diffNotificationPrefs,
  parseCalendarFeed,
  QUIET_SAME_MESSAGE,
  QUIET_TIME_MESSAGE,
  QUIET_UNKNOWN_ZONE_MESSAGE,
  QUIET_ZONE_MESSAGE,
  toSettingsForm,
  validateQuietHours,
  webCalendarLink,
  webcalLink,
  type SettingsForm,
} from './notificationSettings';

const blank: MyMembership = {
  id: 'm1',
  emailNotifications: null,
  desktopNotifications: null,
  morningDigest: null,
  quietHoursStart: null,
  quietHoursEnd: null,
  quietHoursTz: null,
};
const quiet: MyMembership = { ...blank, quietHoursStart: '21:00', quietHoursEnd: '07:00', quietHoursTz: 'America/Chicago' };

describe('the settings form', () => {
  it('reads null fields as e-mail and desktop on, digest and quiet hours off, the computer zone', () => {
    const form = toSettingsForm(blank, 'Europe/Paris');
    expect(form).toEqual({
      emailNotifications: true,
      desktopNotifications: true,
      morningDigest: false,
      quietHoursEnabled: false,
      quietHoursStart: '',
      quietHoursEnd: '',
      quietHoursTz: 'Europe/Paris',
    });
    expect(diffNotificationPrefs(blank, form)).toBeUndefined();
  });

  it('keeps a stored empty zone empty, which saving with quiet hours on then refuses', () => {
    const form = toSettingsForm({ ...quiet, quietHoursTz: '' }, 'Europe/Paris');
    expect(form.quietHoursTz).toBe('');
    expect(validateQuietHours(form)).toBe(QUIET_ZONE_MESSAGE);
  });

  it('falls back to UTC when the computer reports no zone', () => {
    expect(browserTimeZone(() => undefined)).toBe('UTC');
    expect(
      browserTimeZone(() => {
        throw new Error('no Intl');
      }),
    ).toBe('UTC');
    expect(browserTimeZone(() => 'Asia/Tokyo')).toBe('Asia/Tokyo');
  });
});

describe('validateQuietHours', () => {
  const on = (start: string, end: string, tz = 'America/New_York'): SettingsForm => ({
    ...toSettingsForm(blank, tz),
    quietHoursEnabled: true,
    quietHoursStart: start,
    quietHoursEnd: end,
  });
  it.each([
    ['22:00', '22:00', 'UTC', QUIET_SAME_MESSAGE],
    ['9:00', '17:00', 'UTC', QUIET_TIME_MESSAGE],
    ['21:00', '', 'UTC', QUIET_TIME_MESSAGE],
    ['24:00', '07:00', 'UTC', QUIET_TIME_MESSAGE],
    // the times are checked before the zone
    ['9:00', '9:00', '  ', QUIET_TIME_MESSAGE],
    ['21:00', '07:00', '  ', QUIET_ZONE_MESSAGE],
    // a zone nobody knows would time the reminders in UTC
    ['21:00', '07:00', 'Not/AZone', QUIET_UNKNOWN_ZONE_MESSAGE],
    ['21:00', '07:00', 'America/New_York', undefined],
  ])('%s until %s in "%s"', (start, end, tz, message) => expect(validateQuietHours(on(start, end, tz))).toBe(message));

  it('checks nothing while quiet hours are off', () => {
    expect(validateQuietHours({ ...on('x', 'x', ''), quietHoursEnabled: false })).toBeUndefined();
  });
});

describe('diffNotificationPrefs', () => {
  it('sends only the changed switches', () => {
    const form = { ...toSettingsForm(blank, 'UTC'), desktopNotifications: false, morningDigest: true };
    expect(diffNotificationPrefs(blank, form)).toEqual({ membershipId: 'm1', desktopNotifications: false, morningDigest: true });
  });

  it('turning quiet hours off sends the non-empty stored texts as empty', () => {
    const form = { ...toSettingsForm({ ...quiet, quietHoursTz: null }, 'UTC'), quietHoursEnabled: false };
    expect(diffNotificationPrefs({ ...quiet, quietHoursTz: null }, form)).toEqual({ membershipId: 'm1', quietHoursStart: '', quietHoursEnd: '' });
  });

  it('turning quiet hours on sends the times and the fallback zone', () => {
    const form = { ...toSettingsForm(blank, 'Europe/Paris'), quietHoursEnabled: true, quietHoursStart: '22:00', quietHoursEnd: '06:30' };
    expect(diffNotificationPrefs(blank, form)).toEqual({
      membershipId: 'm1',
      quietHoursStart: '22:00',
      quietHoursEnd: '06:30',
      quietHoursTz: 'Europe/Paris',
    });
  });
});

describe('calendar feed', () => {
  it.each([
    ['{"enabled":false,"url":"https://x"}', { enabled: false }],
    ['{"enabled":true,"url":"https://h/calendar/a/b.ics"}', { enabled: true, url: 'https://h/calendar/a/b.ics' }],
    ['{"enabled":true,"url":""}', { enabled: true }],
    ['{"enabled":true}', { enabled: true }],
    ['', undefined],
    ['not json', undefined],
    ['[true]', undefined],
    ['{"enabled":"yes"}', undefined],
    ['null', undefined],
  ])('parses %s', (text, answer) => expect(parseCalendarFeed(text)).toEqual(answer));

  it('offers webcal and add-by-address links only for web addresses', () => {
    const feed = 'https://records.example.gov:8443/calendar/f1/s e&c.ics';
    expect(webcalLink(feed)).toBe('webcal://records.example.gov:8443/calendar/f1/s e&c.ics');
    expect(webcalLink('http://h/x.ics')).toBe('webcal://h/x.ics');
    expect(webCalendarLink(feed, 'https://cal.example')).toBe(
      `https://cal.example/calendar/u/0/r?cid=${'https%3A%2F%2Frecords.example.gov%3A8443%2Fcalendar%2Ff1%2Fs%20e%26c.ics'}`,
    );
    for (const other of ['webcal://h/x.ics', 'ftp://h/x.ics', '/calendar/x.ics', 'HTTPS//h']) {
      expect(webcalLink(other)).toBeUndefined();
      expect(webCalendarLink(other)).toBeUndefined();
    }
  });
});
