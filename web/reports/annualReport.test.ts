import { describe, expect, it } from 'vitest';
import { appealDeterminations, buildAnnualReport, departmentReport, feeRecovery, lostAppealsNote, printTitle, returnDates } from './annualReport';

const lines = (...l: [string, number][]) =>
  JSON.stringify(l.map(([kind, amountCents]) => ({ kind, label: kind, quantity: 1, unitCents: amountCents, amountCents })));

describe('feeRecovery', () => {
  it('counts a fee waived at recording under Waived only, a fee waived later as assessed and waived', () => {
    const f = feeRecovery([
      { status: 'waived', amountCents: 0, lineItemsJson: lines(['labor', 0], ['paper_copies', 50]) },
      { status: 'waived', amountCents: 1000, lineItemsJson: lines(['paper_copies', 1000]) },
      { status: 'paid', amountCents: 1000, lineItemsJson: lines(['labor', 800], ['postage', 200]) },
      { status: 'demanded', amountCents: 700, lineItemsJson: 'not json' },
      { status: 'pending', amountCents: 300 },
    ]);
    expect(f).toEqual({
      assessedCount: 5,
      assessedCents: 3000,
      collectedCents: 1000,
      waivedCents: 1000,
      outstandingCents: 1000,
      recoveryPct: 50,
      byKind: [
        { kind: 'paper_copies', cents: 1000 },
        { kind: 'labor', cents: 800 },
        { kind: 'postage', cents: 200 },
      ],
    });
  });

  it('has no recovery rate when everything assessed was waived', () => {
    expect(feeRecovery([{ status: 'waived', amountCents: 1000 }]).recoveryPct).toBeUndefined();
  });
});

it('dates returns from the audit trail and rounds completion halves up', () => {
  const dates = returnDates(
    [
      { type: 'workorder.transitioned', workOrderId: 'w1', occurredAt: '2026-03-11T03:00:00Z', payloadJson: '{"from":"in_progress","to":"returned"}' },
      { type: 'workorder.transitioned', workOrderId: 'w2', occurredAt: '2026-03-20T15:00:00Z', payloadJson: { to: 'returned' } },
      { type: 'workorder.transitioned', workOrderId: 'w3', occurredAt: '2026-03-20T15:00:00Z', payloadJson: { to: 'acknowledged' } },
    ],
    'America/New_York',
  );
  // 03:00 UTC is the evening before in New York
  expect([...dates]).toEqual([
    ['w1', '2026-03-10'],
    ['w2', '2026-03-20'],
  ]);
  const rows = departmentReport(
    [
      { deptId: 'a', status: 'returned', internalDue: '2026-03-10', returnedOn: dates.get('w1') },
      { deptId: 'a', status: 'returned', internalDue: '2026-03-12', returnedOn: dates.get('w2') },
      { deptId: 'a', status: 'routed' },
      { deptId: 'b', status: 'returned' },
      { deptId: 'b', status: 'in_progress' },
      { deptId: 'b', status: 'routed' },
    ],
    new Map([['a', 'Police']]),
  );
  expect(rows).toEqual([
    { deptId: 'b', deptName: 'b', total: 3, returned: 1, completionPct: 33, onTimeReturned: 0, datedReturned: 0 },
    { deptId: 'a', deptName: 'Police', total: 3, returned: 2, completionPct: 67, onTimeReturned: 1, datedReturned: 2 },
  ]);
});

it('counts outcomes, decisions and grounds; an undecided appeal counts only by ground', () => {
  const report = buildAnnualReport(
    [{ status: 'closed' }, { status: 'closed' }, { status: 'withdrawn' }, { status: 'intake' }],
    [
      { status: 'determined', determinationKind: 'reversed', contested: 'denial' },
      { status: 'received', contested: '["fees","format"]' },
    ],
    [],
    [],
    [],
    '2026-03-02',
    new Map(),
  );
  expect(report.outcomeMix.map((r) => [r.label, r.count])).toEqual([
    ['Fulfilled / closed', 2],
    ['Withdrawn by requester', 1],
    ['Closed (no records)', 0],
  ]);
  expect(report.appealDeterminations.map((r) => r.count)).toEqual([0, 1, 0]);
  expect(report.appealsByContested.map((r) => [r.key, r.count])).toEqual([
    ['denial', 1],
    ['fees', 1],
    ['adequacy_of_search', 0],
    ['format', 1],
  ]);
  expect(report.departments).toEqual([]);
});

describe('the appeal lines', () => {
  const decided = (determinationKind?: string) => ({ status: 'determined', ...(determinationKind ? { determinationKind } : {}) });
  // the line "Appeals we lost" and the decision table beside it must agree, whatever the mix
  it.each<[string, { status: string; determinationKind?: string }[], number, string]>([
    ['a partial decision alone', [decided('partial')], 1, '0 reversed + 1 partial = 1'],
    ['reversed and partial together', [decided('reversed'), decided('partial'), decided('partial')], 3, '1 reversed + 2 partial = 3'],
    ['an affirmed decision is not lost', [decided('affirmed')], 0, '0 reversed + 0 partial = 0'],
    [
      'an undecided appeal, or one decided without a kind, is in no row',
      [{ status: 'received', determinationKind: 'reversed' }, decided()],
      0,
      '0 reversed + 0 partial = 0',
    ],
  ])('%s', (_name, appeals, lost, sum) => {
    const rows = appealDeterminations(appeals);
    const report = buildAnnualReport([], appeals, [], [], [], '2026-03-02', new Map());
    expect(report.scorecard.lostAppeals).toBe(lost);
    expect(rows.filter((r) => r.countsAsLost).reduce((n, r) => n + r.count, 0)).toBe(lost);
    expect(lostAppealsNote(rows)).toContain(`the reversed and the partial decisions below: ${sum}.`);
  });
});

it.each([
  ['Q1 2026 to date', 'FOIL Annual Report — Q1-2026-to-date'],
  ['Mar 1, 2026 – Mar 31, 2026', 'FOIL Annual Report — Mar-1-2026-Mar-31-2026'],
  ['——', 'FOIL Annual Report — All-time'],
])('prints %s under %s', (label, title) => {
  expect(printTitle(label)).toBe(title);
});
