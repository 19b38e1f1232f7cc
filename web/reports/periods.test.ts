import { describe, expect, it } from 'vitest';
import { filterByReportPeriod, resolveReportPeriod, type ReportPeriod } from './periods';

const NY = 'America/New_York';
const preset = (p: ReportPeriod['preset'], customStart = '', customEnd = ''): ReportPeriod => ({ preset: p, customStart, customEnd });

describe('resolveReportPeriod', () => {
  const feb15 = new Date('2026-02-15T12:00:00Z');
  it.each([
    [preset('all'), undefined, undefined, 'All time'],
    [preset('last_year'), '2025-01-01T05:00:00.000Z', '2026-01-01T05:00:00.000Z', 'Calendar year 2025'],
    [preset('this_year'), '2026-01-01T05:00:00.000Z', undefined, '2026 year to date'],
    [preset('last_quarter'), '2025-10-01T04:00:00.000Z', '2026-01-01T05:00:00.000Z', 'Q4 2025'],
    [preset('this_quarter'), '2026-01-01T05:00:00.000Z', undefined, 'Q1 2026 to date'],
    [preset('custom', '2026-03-01', '2026-03-31'), '2026-03-01T05:00:00.000Z', '2026-04-01T04:00:00.000Z', 'Mar 1, 2026 – Mar 31, 2026'],
    [preset('custom', '2026-01-05'), '2026-01-05T05:00:00.000Z', undefined, 'From Jan 5, 2026'],
    [preset('custom', '', '2026-01-05'), undefined, '2026-01-06T05:00:00.000Z', 'Through Jan 5, 2026'],
    [preset('custom', '', 'soon'), undefined, undefined, 'Through soon'],
    [preset('custom'), undefined, undefined, 'All time'],
  ])('%o on 15 Feb 2026', (value, startIso, endIso, label) => {
    expect(resolveReportPeriod(value, feb15, NY)).toEqual({
      ...(startIso === undefined ? {} : { startIso }),
      ...(endIso === undefined ? {} : { endIso }),
      label,
    });
  });

  it('takes the year and quarter from the tenant-local date, and rolls the second quarter into July', () => {
    // 02:00 UTC on 1 Jan 2027 is still New Year's Eve in New York
    expect(resolveReportPeriod(preset('this_year'), new Date('2027-01-01T02:00:00Z'), NY).label).toBe('2026 year to date');
    expect(resolveReportPeriod(preset('last_quarter'), new Date('2026-08-10T12:00:00Z'), NY)).toMatchObject({
      label: 'Q2 2026',
      endIso: '2026-07-01T04:00:00.000Z',
    });
  });
});

describe('filterByReportPeriod', () => {
  const requests = [
    { id: 'eve', arrivalAt: '2027-01-01T03:30:00Z' }, // 22:30 on 31 Dec 2026 in New York
    { id: 'ny', arrivalAt: '2027-01-01T05:00:00.000Z' }, // midnight, 1 Jan 2027
    { id: 'march', arrivalAt: '2026-03-31T23:59:59.999Z' },
    { id: 'none', arrivalAt: null },
  ];
  const at = new Date('2027-02-01T12:00:00Z');

  it('counts a New Year’s Eve evening arrival in its own year', () => {
    const lastYear = filterByReportPeriod(requests, resolveReportPeriod(preset('last_year'), at, NY));
    expect(lastYear.requests.map((r) => r.id)).toEqual(['eve', 'march']);
    const thisYear = filterByReportPeriod(requests, resolveReportPeriod(preset('this_year'), at, NY));
    expect(thisYear.requests.map((r) => r.id)).toEqual(['ny']);
  });

  it('keeps only the rows of kept requests; all time keeps everything', () => {
    const rows = [{ requestId: 'eve' }, { requestId: 'ny' }, { requestId: null }];
    const { keep } = filterByReportPeriod(requests, resolveReportPeriod(preset('last_year'), at, NY));
    expect(keep(rows)).toEqual([{ requestId: 'eve' }]);
    const all = filterByReportPeriod(requests, resolveReportPeriod(preset('all'), at, NY));
    expect(all.requests).toHaveLength(4);
    expect(all.keep(rows)).toHaveLength(3);
  });
});
