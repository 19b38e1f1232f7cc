import { describe, expect, it } from 'vitest';
import { tabIndexAfterKey } from '../adminSections';
import {
  addClosureDay,
  ALL_TIME_ZONES,
  centsFromDollars,
  closureDayList,
  COPY_FEE_CAP_CENTS,
  cssUrl,
  dollarsText,
  removeClosureDay,
  timeZoneChoice,
} from './settingsForms';

describe('fee inputs', () => {
  it.each([
    ['0.26', 26, true],
    ['0.25', 25, false],
    ['1.005', 101, true],
    ['', 0, false],
    ['abc', 0, false],
  ])('%s dollars are %i cents (above the cap: %s)', (typed, cents, above) => {
    expect(centsFromDollars(typed)).toBe(cents);
    expect(centsFromDollars(typed) > COPY_FEE_CAP_CENTS).toBe(above);
  });
  it('shows cents as dollars with two decimals', () => {
    expect(dollarsText(60)).toBe('0.60');
    expect(dollarsText(Number.NaN)).toBe('0.00');
  });
});

describe('closure days', () => {
  it('adds a date once, sorted, and removing the last leaves none', () => {
    const one = addClosureDay('2026-12-25', '2026-07-03');
    expect(one).toBe('2026-07-03, 2026-12-25');
    expect(addClosureDay(one, '2026-07-03')).toBe(one);
    expect(addClosureDay(one, '')).toBe(one);
    expect(closureDayList(removeClosureDay(removeClosureDay(one, '2026-07-03'), '2026-12-25'))).toEqual([]);
    expect(closureDayList(' 2026-01-01 ,, 2026-02-02 ')).toEqual(['2026-01-01', '2026-02-02']);
  });
});

describe('time-zone choice', () => {
  it.each([
    ['America/Chicago', false, 'America/Chicago'],
    ['America/Chicago', true, ALL_TIME_ZONES],
    ['America/Detroit', false, ALL_TIME_ZONES],
    ['', false, ''],
    ['', true, ALL_TIME_ZONES],
  ])('%s (searching %s) shows %s', (zone, searching, shown) => {
    expect(timeZoneChoice(zone, searching)).toBe(shown);
  });
});

describe('keyboard tabs', () => {
  it.each([
    ['ArrowRight', 5, 0],
    ['ArrowDown', 1, 2],
    ['ArrowLeft', 0, 5],
    ['ArrowUp', 3, 2],
    ['Home', 4, 0],
    ['End', 1, 5],
    ['Enter', 1, undefined],
  ])('%s from %i goes to %s', (key, from, to) => {
    expect(tabIndexAfterKey(key, from, 6)).toBe(to);
  });
});

it('escapes a header image address for CSS', () => {
  expect(cssUrl('https://x.example/a(1)"b\\c.png')).toBe('url("https://x.example/a\\(1\\)\\"b\\\\c.png")');
});
