import { describe, expect, it } from 'vitest';
import { DEFAULT_BUSINESS_HOURS, ENGINE_PACK, type BusinessCalendar } from '../deadlines';
import { auditLogCsv } from './activityExport';
import type { RequestRow } from '../data/requestRows';
import { computeScorecard, hasConstructiveDenial, monthsActiveSince, scorecardRequestOf, wholePercent } from './scorecard';

const calendar: BusinessCalendar = { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS };
const denial = (date: string) => JSON.stringify({ clockState: 'satisfied', constructiveDenial: { occurs: true, date, rule: 'R-501' } });
const events = (...list: [string, string][]) => JSON.stringify(list.map(([type, date]) => ({ type, date })));

describe('computeScorecard', () => {
  it('counts an open request as overdue only while its clock runs', () => {
    const past = { status: 'responded', substantiveResponseDue: '2026-02-20' };
    const card = computeScorecard(
      [
        { ...past, clockStateJson: JSON.stringify({ clockState: 'running' }) },
        { ...past, clockStateJson: JSON.stringify({ clockState: 'satisfied' }) },
        { ...past, clockStateJson: { clockState: 'terminal-withdrawn' } },
        past,
      ],
      [],
      [],
      calendar,
      '2026-03-02',
      new Date('2026-03-01T12:00:00Z'),
    );
    expect(card.overdueOpen).toBe(2);
  });

  it('figures the scorecard of a small agency', () => {
    const card = computeScorecard(
      [
        { status: 'intake', arrivalAt: '2026-01-31T15:00:00Z', initialResponseDue: '2026-02-06' }, // overdue
        { status: 'responded', arrivalAt: '2026-02-10T15:00:00Z', substantiveResponseDue: '2026-12-01', initialResponseDue: '2026-02-01' },
        { status: 'closed', arrivalAt: '2026-02-02T15:00:00Z', clockStateJson: denial('2026-02-20'), clockEventsJson: events(['grant', '2026-02-25']) }, // late
        { status: 'closed', arrivalAt: '2026-02-03T15:00:00Z', clockStateJson: denial('2026-03-20'), clockEventsJson: events(['grant', '2026-02-25']) }, // answered first
        { status: 'withdrawn', arrivalAt: '2026-02-04T15:00:00Z', clockStateJson: { constructiveDenial: null } },
        { status: 'deflected', arrivalAt: '2026-02-05T15:00:00Z', clockStateJson: denial('2026-02-20'), resolvedOn: '2026-02-21' }, // resolved late
        { status: 'archived', arrivalAt: '2026-02-06T15:00:00Z' },
      ],
      [
        { status: 'determined', determinationKind: 'reversed' },
        { status: 'determined', determinationKind: 'partial' },
        { status: 'determined', determinationKind: 'affirmed' },
        { status: 'received', determinationKind: 'reversed' },
      ],
      [
        { requestId: 'r1', state: 'withheld', exemptions: ['87(2)(b)', '87(2)(b)', '87(2)(e)', ''] },
        { requestId: 'r2', state: 'withheld', exemptions: ['87(2)(e)', '87(2)(a)'] },
        { requestId: 'r3', state: 'cleared', exemptions: ['87(2)(g)'] },
      ],
      calendar,
      '2026-03-02',
      new Date('2026-03-01T12:00:00Z'),
    );
    expect(card).toEqual({
      monthsActive: 1,
      totalRequests: 7,
      openRequests: 2,
      overdueOpen: 1,
      resolvedRequests: 4,
      onTimeRequests: 2,
      onTimePct: 50,
      totalAppeals: 4,
      lostAppeals: 2,
      exemptionMix: [
        { exemption: '87(2)(e)', count: 2 },
        { exemption: '87(2)(a)', count: 1 },
        { exemption: '87(2)(b)', count: 1 },
      ],
    });
  });

  it('measures a resolved request against its resolution, not against today', () => {
    // a request that arrived on 1 February: its first reply is due 6 February, so its
    // stored state dates a constructive denial on 9 February
    const arrived = { arrivalAt: '2026-02-01T15:00:00Z', constructiveDenial: '2026-02-09' };
    const rows: RequestRow[] = [
      { id: 'deflected', status: 'deflected', ...arrived, resolvedMoveAt: '2026-02-02T14:00:00Z' },
      { id: 'closed-late', status: 'closed', ...arrived, closedAt: '2026-02-12T20:00:00Z' },
      { id: 'closed-at-night', status: 'closed', ...arrived, closedAt: '2026-02-09T03:00:00Z' }, // 8 February in New York
      { id: 'answered', status: 'closed', ...arrived, firstResponseOn: '2026-02-03', closedAt: '2026-03-30T12:00:00Z' },
      { id: 'unrecorded', status: 'deflected', ...arrived },
    ];
    const requests = rows.map((r) => scorecardRequestOf(r, 'America/New_York'));
    expect(requests.map((r) => r.resolvedOn)).toEqual(['2026-02-02', '2026-02-12', '2026-02-08', '2026-03-30', undefined]);
    const onTime = (today: string) => computeScorecard(requests, [], [], calendar, today, new Date(`${today}T12:00:00Z`)).onTimeRequests;
    // the week of the deflection and a month on: the same three on time; only the one the
    // record cannot date is measured against today
    expect(onTime('2026-02-05')).toBe(4);
    expect(onTime('2026-03-05')).toBe(3);
    expect(onTime('2026-04-05')).toBe(3);
  });

  it('has no on-time percentage when nothing is resolved', () => {
    const card = computeScorecard([{ status: 'intake' }], [], [], calendar, '2026-03-02', new Date());
    expect(card.onTimePct).toBeUndefined();
    expect(card.onTimeRequests).toBe(0);
  });
});

it.each([
  [29, 200, 15],
  [1, 3, 33],
  [2, 3, 67],
  [1, 8, 13],
  [0, 5, 0],
  [3, 0, undefined],
])('wholePercent(%i, %i) is %s, halves up', (part, whole, pct) => {
  expect(wholePercent(part, whole)).toBe(pct);
});

it.each([
  ['2026-01-31T10:00:00Z', '2026-02-28', 0],
  ['2026-01-31T10:00:00Z', '2026-03-01', 1],
  ['2026-05-01T10:00:00Z', '2026-03-01', 0],
  // counted to the agency's date: 2026-12-17 in New York, though UTC is already past midnight
  ['2026-10-18T16:00:00Z', '2026-12-17', 1],
  ['not a date', '2026-03-01', 0],
  [undefined, '2026-03-01', 0],
])('monthsActiveSince(%s, %s) is %i', (first, today, months) => {
  expect(monthsActiveSince(first, today)).toBe(months);
});

it('reads a constructive denial from text or an object, dated against the response', () => {
  expect(hasConstructiveDenial(denial('2026-02-20'))).toBe(true);
  expect(hasConstructiveDenial(JSON.parse(denial('2026-02-20')) as object, '2026-02-20')).toBe(true);
  expect(hasConstructiveDenial(denial('2026-02-20'), '2026-02-19')).toBe(false);
  expect(hasConstructiveDenial('{"constructiveDenial":null}')).toBe(false);
  expect(hasConstructiveDenial('not json')).toBe(false);
});

describe('auditLogCsv', () => {
  it('writes oldest first, quotes commas, names the actor and guards formulas', () => {
    const csv = auditLogCsv(
      [
        { id: 'e2', occurredAt: '2026-03-02T10:00:00Z', type: 'file.uploaded', actor: 'user:u-1', payloadJson: { note: 'a "b"' } },
        { id: 'e1', occurredAt: '2026-03-01T10:00:00Z', type: 'request.created', actor: 'system', requestId: 'r1', payloadJson: '{"a":1,"b":2}' },
        { id: 'e3', occurredAt: '2026-03-03T10:00:00Z', type: 'note', actor: 'user:u-2', payloadJson: '=HYPERLINK("x")' },
      ],
      new Map([['u-1', { displayName: 'Rita Ortiz', email: 'rita@example.org' }]]),
    );
    expect(csv.split('\r\n')).toEqual([
      'id,occurredAt,type,actor,actorName,requestId,workOrderId,fileNodeId,appealId,payloadJson',
      'e1,2026-03-01T10:00:00Z,request.created,system,System,r1,,,,"{""a"":1,""b"":2}"',
      'e2,2026-03-02T10:00:00Z,file.uploaded,user:u-1,Rita Ortiz · rita@example.org,,,,,"{""note"":""a \\""b\\""""}"',
      expect.stringMatching(/^e3,.*,"'=HYPERLINK\(""x""\)"$/),
      '',
    ]);
  });
});
