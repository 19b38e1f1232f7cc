import { describe, expect, it } from 'vitest';
import { auditLogCsv } from './activityExport';
import { computeScorecard, monthsActiveSince, wholePercent } from './scorecard';

// Each request comes judged by the service (overdue, answered on time); the page counts them.
describe('computeScorecard', () => {
  it('figures the scorecard of a small agency', () => {
    const card = computeScorecard(
      [
        { status: 'intake', arrivalAt: '2026-01-31T15:00:00Z', overdue: true },
        { status: 'responded', arrivalAt: '2026-02-10T15:00:00Z' },
        { status: 'closed', arrivalAt: '2026-02-02T15:00:00Z' }, // late
        { status: 'closed', arrivalAt: '2026-02-03T15:00:00Z', onTime: true },
        { status: 'withdrawn', arrivalAt: '2026-02-04T15:00:00Z', onTime: true },
        { status: 'deflected', arrivalAt: '2026-02-05T15:00:00Z', overdue: true }, // resolved: no longer overdue
        { status: 'archived', arrivalAt: '2026-02-06T15:00:00Z', onTime: true }, // neither open nor resolved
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
      '2026-03-02',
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

  it('has no on-time percentage when nothing is resolved', () => {
    const card = computeScorecard([{ status: 'intake' }], [], [], '2026-03-02');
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
