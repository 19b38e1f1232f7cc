import { describe, expect, it } from 'vitest';
import { DEFAULT_BUSINESS_HOURS, ENGINE_PACK, type BusinessCalendar } from '../deadlines';
import { departmentRows, filterToggleLabel, mostSevereLight, openingScope, relativeDayText } from './today';

const calendar: BusinessCalendar = { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS };

describe('relativeDayText', () => {
  it.each([
    ['2026-11-12', 'in 2 days'],
    ['2026-11-10', 'today'],
    ['2026-11-11', 'in 1 day'],
    ['2026-11-09', 'yesterday'],
    ['2026-11-03', '7 days ago'],
    ['2026-03-20', '235 days ago'],
    ['', undefined],
    ['soon', undefined],
    [null, undefined],
  ])('%s from 2026-11-10 reads %s', (date, text) => {
    expect(relativeDayText(date, '2026-11-10')).toBe(text);
  });
});

describe('mostSevereLight', () => {
  it('picks over before warn before ok, neutral when empty', () => {
    expect(mostSevereLight(['ok', 'warn', 'neutral'])).toBe('warn');
    expect(mostSevereLight(['ok', 'over', 'warn'])).toBe('over');
    expect(mostSevereLight([])).toBe('neutral');
  });
});

describe('departmentRows', () => {
  it('lights each department by its earliest open work, names it, and puts the most pressing first', () => {
    const rows = departmentRows(
      [
        { id: 'd1', name: 'Clerk' },
        { id: 'd2', name: 'Police' },
        { id: 'd3', name: '' },
        { id: 'd4', name: 'Parks' },
      ],
      [
        { deptId: 'd2', openCount: 3, earliest: '2026-11-05' },
        { deptId: 'd3', openCount: 1, earliest: '2026-12-30' },
        { deptId: 'd4', openCount: 2, earliest: '' },
      ],
      calendar,
      '2026-11-10',
    );
    expect(rows).toEqual([
      { id: 'd2', name: 'Police', openCount: 3, earliest: '2026-11-05', light: 'over' },
      { id: 'd3', name: 'd3', openCount: 1, earliest: '2026-12-30', light: 'ok' },
      { id: 'd1', name: 'Clerk', openCount: 0, light: 'neutral' },
      { id: 'd4', name: 'Parks', openCount: 2, light: 'neutral' },
    ]);
  });
});

it('announces the filter toggles', () => {
  expect(filterToggleLabel('Overdue', 1, false)).toBe('Filter by overdue — 1 item');
  expect(filterToggleLabel('Due soon', 4, true)).toBe('Remove due soon filter — 4 items');
});

it.each([
  [['supervisor'], 'all'],
  [['auditor', 'reviewer'], 'all'],
  [['supervisor', 'intake-clerk'], 'mine'],
  [['rao'], 'mine'],
  [['tenant-admin'], 'mine'],
])('roles %j open on %s', (roles, scope) => {
  expect(openingScope(roles)).toBe(scope);
});
