import { describe, expect, it } from 'vitest';
import { tenantBusinessCalendar } from '../deadlines/tenantCalendar';
import { buildTimeline, clusterDots, clusterLabel, findDotCluster, position, releaseSpan, spanBox, trackLabel, type TimelineInput } from './timeline';

const calendar = tenantBusinessCalendar(null);
const TODAY = '2025-03-24';

// One request's life: it arrived on a Saturday (deemed received Monday), went to the
// police twice (the first returned, the chase still open and late) and to the clerk,
// had two clock events on one day, files reviewed, an appeal pending, a letter, and a
// release that was downloaded. The audit events arrive out of time order.
const FIXTURE: TimelineInput = {
  request: { arrivalAt: '2025-03-01T15:00:00.000Z' },
  state: {
    clockState: 'running' as const,
    releaseHeld: false,
    newClockFromResubmission: false,
    deemedReceipt: { date: '2025-03-03', minutes: 540, shifted: true, rules: [] },
    initialResponseDue: { date: '2025-03-10', rules: [] },
    substantiveResponseDue: { date: '2025-04-07', rules: [] },
    appealDeterminationDue: { date: '2025-04-11', rules: [] },
  },
  clockEvents: [
    { type: 'acknowledgment', date: '2025-03-05', approximateDate: '2025-04-07' },
    { type: 'fee-prepayment-demand', date: '2025-03-05' },
    { type: 'custom-thing', date: '2025-03-06' },
  ],
  workOrders: [
    {
      id: 'wo-chase',
      deptId: 'police',
      sequence: 2,
      status: 'in_progress',
      internalDue: '2025-03-20',
      createdAt: '2025-03-12T14:00:00.000Z',
      updatedAt: '2025-03-12T14:00:00.000Z',
    },
    {
      id: 'wo-police',
      deptId: 'police',
      sequence: 1,
      status: 'returned',
      internalDue: '2025-03-10',
      createdAt: '2025-03-03T14:00:00.000Z',
      updatedAt: '2025-03-11T20:00:00.000Z',
    },
    { id: 'wo-gone', deptId: 'parks', sequence: 1, status: 'routed', internalDue: '2025-04-20', createdAt: '2025-03-04T14:00:00.000Z', updatedAt: null },
  ],
  events: [
    { type: 'release.downloaded', occurredAt: '2025-03-22T16:00:00.000Z' },
    { type: 'file.cleared', occurredAt: '2025-03-14T16:00:00.000Z' },
    { type: 'release.assembled', occurredAt: '2025-03-18T16:00:00.000Z' },
    { type: 'clock.event-recorded', occurredAt: '2025-03-05T16:00:00.000Z' },
    { type: 'file.uploaded', occurredAt: '2025-03-13T03:00:00.000Z' },
    { type: 'release.sent', occurredAt: '2025-03-19T16:00:00.000Z' },
  ],
  appeals: [{ receivedAt: '2025-03-21', determinedAt: null, determinationKind: null }],
  letters: [
    { sentAt: '2025-03-19T15:00:00.000Z', kind: 'custom', subject: '  Your records  ' },
    { sentAt: '2025-03-05T15:00:00.000Z', kind: 'acknowledgment', subject: 'Ack' },
    { sentAt: null, kind: 'denial', subject: 'draft' },
  ],
  departmentNames: new Map([['police', 'Police']]),
  calendar,
  zone: 'America/New_York',
  today: TODAY,
};

describe('the lanes of one request', () => {
  const { axis, lanes, dueMarkers } = buildTimeline(FIXTURE);
  const lane = (key: string) => lanes.find((l) => l.key === key)!;

  it('runs the axis from arrival to the latest internal due date', () => {
    expect(axis).toEqual({ from: '2025-03-01', to: '2025-04-20' });
    expect(lanes.map((l) => l.title)).toEqual([
      'Legal deadline',
      'Police',
      'parks',
      'Police (chase 2)',
      'Records reviewed',
      'Appeal',
      'Letters sent',
      'Records released',
    ]);
  });

  it('draws the legal deadline with arrival, deemed receipt, every clock event and both due markers', () => {
    expect(lane('clock')).toMatchObject({ light: 'ok', span: { from: '2025-03-01', to: TODAY }, clock: true });
    expect(lane('clock').dots).toEqual([
      { date: '2025-03-01', label: 'Arrived' },
      { date: '2025-03-03', label: 'Deemed receipt' },
      { date: '2025-03-05', label: 'We acknowledged the request' },
      { date: '2025-03-05', label: 'Asked for prepayment' },
      { date: '2025-03-06', label: 'custom-thing' },
    ]);
    expect(dueMarkers).toEqual([
      { date: '2025-03-10', label: 'Initial due' },
      { date: '2025-04-07', label: 'Substantive due' },
    ]);
  });

  it('ends a returned assignment on its last update and lets an open one past its date read overdue', () => {
    expect(lane('wo-police')).toMatchObject({ light: 'neutral', span: { from: '2025-03-03', to: '2025-03-11' } });
    expect(lane('wo-police').dots.map((d) => d.label)).toEqual(['Routed', 'Internal due', 'Returned']);
    expect(lane('wo-chase')).toMatchObject({ light: 'over', span: { from: '2025-03-12', to: TODAY } });
    expect(trackLabel(lane('wo-chase'))).toBe('Police (chase 2) — Overdue. Routed 2025-03-12; Internal due 2025-03-20');
  });

  it('dates review and release events in the tenant zone, in time order', () => {
    expect(lane('review').dots).toEqual([
      { date: '2025-03-12', label: 'File added' },
      { date: '2025-03-14', label: 'File cleared for release' },
    ]);
    expect(lane('release')).toMatchObject({ span: { from: '2025-03-18', to: '2025-03-22' } });
    expect(lane('release').dots.map((d) => d.label)).toEqual(['Release prepared', 'Release sent', 'Requester downloaded it']);
  });

  it('keeps a pending appeal running to its determination date', () => {
    expect(lane('appeal')).toMatchObject({ light: 'ok', span: { from: '2025-03-21', to: TODAY } });
    expect(lane('appeal').dots).toEqual([
      { date: '2025-03-21', label: 'Appeal received' },
      { date: '2025-04-11', label: 'Determination due' },
    ]);
  });

  it('labels letters by kind, else by subject, in date order, leaving unsent ones out', () => {
    expect(lane('letters').dots).toEqual([
      { date: '2025-03-05', label: 'Acknowledgment' },
      { date: '2025-03-19', label: 'Your records' },
    ]);
  });

  it('groups same-day dots into one marker that can be found by its id', () => {
    const clusters = clusterDots(lane('clock').dots);
    expect(clusters.map((c) => c.count)).toEqual([1, 1, 2, 1]);
    expect(clusterLabel(clusters[2]!)).toBe('2 events — 2025-03-05: We acknowledged the request, Asked for prepayment');
    expect(clusterLabel(clusters[0]!)).toBe('Arrived — 2025-03-01');
    expect(findDotCluster('clock-2025-03-05', lanes)?.cluster.count).toBe(2);
    expect(findDotCluster('review-2025-03-05', lanes)).toBeUndefined();
  });
});

describe('edges', () => {
  const bare: TimelineInput = {
    ...FIXTURE,
    request: { arrivalAt: '2025-03-24T14:00:00.000Z' },
    state: {
      clockState: 'running',
      releaseHeld: false,
      newClockFromResubmission: false,
      deemedReceipt: { date: '2025-03-24', minutes: 600, shifted: false, rules: [] },
      initialResponseDue: { date: '2025-03-31', rules: [] },
    },
    clockEvents: [],
    workOrders: [],
    events: [],
    appeals: [],
    letters: [],
  };

  it('a request received today with nothing recorded', () => {
    const { axis, lanes, dueMarkers } = buildTimeline(bare);
    expect(axis).toEqual({ from: TODAY, to: '2025-03-31' });
    expect(lanes.map((l) => l.key)).toEqual(['clock', 'review', 'appeal', 'release']);
    expect(lanes[0]!.dots).toEqual([{ date: TODAY, label: 'Arrived' }]);
    expect(dueMarkers).toEqual([{ date: '2025-03-31', label: 'Initial due' }]);
    expect(spanBox(lanes[0]!.span!, axis)).toEqual({ left: 0, width: 0.5 });
    expect(trackLabel(lanes[2]!)).toBe('Appeal. no appeal on file');
    expect(lanes[3]).toMatchObject({ note: 'nothing released to the requester yet' });
    expect(lanes[3]!.span).toBeUndefined();
  });

  it('a decided appeal is neutral, without a span', () => {
    const { lanes } = buildTimeline({ ...bare, appeals: [{ receivedAt: '2025-03-25', determinedAt: '2025-04-02', determinationKind: 'reversed' }] });
    expect(lanes.find((l) => l.key === 'appeal')).toMatchObject({
      light: 'neutral',
      dots: [
        { date: '2025-03-25', label: 'Appeal received' },
        { date: '2025-04-02', label: 'reversed' },
      ],
    });
    expect(lanes.find((l) => l.key === 'appeal')!.span).toBeUndefined();
  });

  it('release events without a download run to today, whatever order they are listed in', () => {
    const toDate = (i: string | null | undefined) => (i ?? '').slice(0, 10);
    const events = [
      { type: 'release.sent', occurredAt: '2025-03-20T10:00:00Z' },
      { type: 'release.assembled', occurredAt: '2025-03-18T10:00:00Z' },
    ];
    expect(releaseSpan(events, toDate, TODAY)).toEqual({ from: '2025-03-18', to: TODAY });
    expect(releaseSpan([{ type: 'release.downloaded', occurredAt: '2025-03-22T10:00:00Z' }, ...events], toDate, TODAY)).toEqual({
      from: '2025-03-18',
      to: '2025-03-22',
    });
    expect(releaseSpan([], toDate, TODAY)).toBeUndefined();
  });

  it.each([
    ['2025-03-01', { from: '2025-03-01', to: '2025-03-01' }, 0],
    ['2025-03-05', { from: '2025-03-01', to: '2025-03-01' }, 100],
    ['2025-03-06', { from: '2025-03-01', to: '2025-03-11' }, 50],
    ['2025-02-01', { from: '2025-03-01', to: '2025-03-11' }, 0],
    ['not a date', { from: '2025-03-01', to: '2025-03-11' }, 0],
  ])('%s on %j sits at %s%%', (date, axis, pct) => {
    expect(position(date, axis)).toBe(pct);
  });
});
