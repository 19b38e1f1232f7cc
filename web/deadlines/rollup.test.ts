import { describe, expect, it, vi } from 'vitest';
import { computeDeadlineClock, DEFAULT_BUSINESS_HOURS, ENGINE_PACK, type BusinessCalendar, type ClockEvent } from '.';
import {
  buildDeadlineItems,
  buildRollup,
  countLights,
  itemsOwnedBy,
  itemsWithLight,
  loadDeadlineRollup,
  openAppealDue,
  type DeadlineRequestSummary,
} from './rollup';

const calendar: BusinessCalendar = { pack: ENGINE_PACK.calendar, businessHours: DEFAULT_BUSINESS_HOURS };
// Monday; 11-04 and 11-03 are within two business days, 11-20 is well clear
const TODAY = '2026-11-02';

function req(id: string, fields: Partial<DeadlineRequestSummary> = {}): DeadlineRequestSummary {
  return { id, displayId: `REQ-2026-${id}`, status: 'routed', requesterName: `Person ${id}`, ...fields };
}

/** The stored state the engine writes for a request with these events. */
function storedClock(events: ClockEvent[]): string {
  return JSON.stringify(computeDeadlineClock({ pack: ENGINE_PACK, calendar, arrival: { date: '2026-09-01', minutes: 600 }, events }));
}

const appealOpen = storedClock([
  { type: 'denial', date: '2026-09-03' },
  { type: 'appeal-received', date: '2026-10-26' },
]);
const appealDecided = storedClock([
  { type: 'denial', date: '2026-09-03' },
  { type: 'appeal-received', date: '2026-10-01' },
  { type: 'appeal-determined', date: '2026-10-05', determinationKind: 'affirmed' },
]);
const secondAppealOpen = storedClock([
  { type: 'denial', date: '2026-09-03' },
  { type: 'appeal-received', date: '2026-09-10' },
  { type: 'appeal-determined', date: '2026-09-15', determinationKind: 'affirmed' },
  { type: 'appeal-received', date: '2026-10-28' },
]);

function dueOf(stateJson: string): string | undefined {
  return (JSON.parse(stateJson) as { appealDeterminationDue?: { date: string } }).appealDeterminationDue?.date;
}

describe('buildDeadlineItems: which lines a request gives', () => {
  it.each([
    ['intake', 1],
    ['routed', 1],
    ['assembling', 1],
    ['responded', 1],
    ['closed', 0],
    ['withdrawn', 0],
    ['deflected', 0],
    [null, 0],
    ['something-new', 0],
  ])('status %s gives %i request line(s)', (status, count) => {
    const items = buildDeadlineItems([req('1', { status, initialResponseDue: '2026-11-20' })], calendar, TODAY);
    expect(items.filter((i) => i.kind === 'request')).toHaveLength(count);
  });

  it('dates a request line by the final response due, else the first reply due', () => {
    const items = buildDeadlineItems(
      [
        req('a', { initialResponseDue: '2026-11-05', substantiveResponseDue: '2026-12-01' }),
        req('b', { initialResponseDue: '2026-11-25', substantiveResponseDue: '' }),
      ],
      calendar,
      TODAY,
    );
    expect(items.map((i) => [i.key, i.due])).toEqual([
      ['b', '2026-11-25'],
      ['a', '2026-12-01'],
    ]);
  });

  it('an open request that is appealed gives two lines sharing id, who and owner; the appeal is dated by the determination due', () => {
    const items = buildDeadlineItems(
      [req('7', { initialResponseDue: '2026-12-15', appealed: true, appealWindowEnds: '2026-10-05', clockStateJson: appealOpen, assignedRao: 'u-1' })],
      calendar,
      TODAY,
    );
    const due = dueOf(appealOpen);
    expect(due).toBeDefined();
    expect(items).toEqual([
      expect.objectContaining({ key: '7-appeal', kind: 'appeal', requestId: '7', due, who: 'Person 7', owner: 'u-1' }),
      expect.objectContaining({ key: '7', kind: 'request', requestId: '7', due: '2026-12-15', who: 'Person 7', owner: 'u-1' }),
    ]);
  });

  // An appeal line dated by the requester's window and kept after the decision would show
  // "Overdue" for every appealed request for good.
  it.each([
    ['decided appeal, window long past', appealDecided, false],
    ['no stored state although flagged appealed', null, false],
    ['unreadable state', '{not json', false],
    ['state as an object, cycle open', JSON.parse(appealOpen) as string, true],
    ['a later appeal reopened after a decided one', secondAppealOpen, true],
    ['an open cycle under a key spelled with an escape', appealOpen.replace('"appealCycles"', '"appeal\\u0043ycles"'), true],
    ['the same state read a second time', appealOpen, true],
  ])('appeal line for %s: %s', (_name, clockStateJson, expected) => {
    const items = buildDeadlineItems([req('9', { status: 'closed', appealed: true, appealWindowEnds: '2026-10-05', clockStateJson })], calendar, TODAY);
    expect(items.some((i) => i.kind === 'appeal')).toBe(expected);
    expect(items.some((i) => i.light === 'over')).toBe(false);
  });

  it('the reopened appeal is dated by its own cycle, not the decided one', () => {
    expect(openAppealDue(secondAppealOpen)).toEqual({ open: true, due: dueOf(secondAppealOpen) });
    expect(dueOf(secondAppealOpen)! > '2026-10-28').toBe(true);
  });

  it('an open cycle without a readable date gives an undated, neutral appeal line', () => {
    const state = JSON.stringify({ appealCycles: [{ open: true, receivedDate: '2026-10-01' }] });
    const [line] = buildDeadlineItems([req('3', { status: 'closed', clockStateJson: state })], calendar, TODAY);
    expect(line).toMatchObject({ kind: 'appeal', light: 'neutral' });
    expect(line?.due).toBeUndefined();
  });

  it('a missing requester name reads "—", and shows in the label as " — —"', () => {
    const items = buildDeadlineItems([req('5', { requesterName: null, initialResponseDue: '2026-11-20' })], calendar, TODAY);
    expect(items[0]?.who).toBe('—');
    expect(buildRollup(items).next[0]?.label).toBe('REQ-2026-5 — —');
  });

  it('a request still open whose clock stopped is a neutral line, counted nowhere; an answered one says so', () => {
    const state = (clockState: string) => JSON.stringify({ clockState });
    const items = buildDeadlineItems(
      [
        req('s', { initialResponseDue: '2026-10-20', clockStateJson: state('satisfied') }),
        req('w', { initialResponseDue: '2026-10-20', clockStateJson: state('terminal-withdrawn') }),
        req('r', { initialResponseDue: '2026-10-20', clockStateJson: state('running') }),
      ],
      calendar,
      TODAY,
    );
    expect(items.map((i) => [i.key, i.light, i.answered])).toEqual([
      ['r', 'over', undefined],
      ['s', 'neutral', true],
      ['w', 'neutral', undefined],
    ]);
    expect(countLights(items)).toEqual({ over: 1, warn: 0, ok: 0 });
    expect(buildRollup(items).next.map((l) => l.requestId)).toEqual(['r']);
  });
  it('reads the clock facts a compact row brings as it reads the stored state they come from', () => {
    const states = [appealOpen, appealDecided, secondAppealOpen, JSON.stringify({ clockState: 'satisfied' })];
    const stored = states.map((clockStateJson, i) => req(`${i}`, { status: 'closed', initialResponseDue: '2026-10-20', clockStateJson }));
    // what the service hands a list of each state: its word, and the open appeal with its date
    const compact = stored.map((r, i) => {
      const state = JSON.parse(states[i] as string) as { clockState?: string };
      const appeal = openAppealDue(r.clockStateJson);
      return {
        ...r,
        status: i === 3 ? 'routed' : 'closed',
        clockStateJson: 'not read',
        clock: {
          ...(state.clockState === undefined ? {} : { state: state.clockState }),
          appealOpen: appeal.open,
          ...(appeal.due === undefined ? {} : { appealDue: appeal.due }),
        },
      };
    });
    const fromStored = buildDeadlineItems(
      stored.map((r, i) => (i === 3 ? { ...r, status: 'routed' } : r)),
      calendar,
      TODAY,
    );
    expect(buildDeadlineItems(compact, calendar, TODAY)).toEqual(fromStored);
    expect(fromStored.map((i) => [i.key, i.answered])).toEqual([
      ['0-appeal', undefined],
      ['2-appeal', undefined],
      ['3', true],
    ]);
  });
});

describe('buildDeadlineItems: order', () => {
  it('sorts over, warn, ok, neutral, then by date, a missing date last, equal lines in request order', () => {
    const items = buildDeadlineItems(
      [
        req('none'),
        req('ok2', { initialResponseDue: '2026-12-01' }),
        req('warn10', { initialResponseDue: '2026-11-04' }),
        req('warn09', { initialResponseDue: '2026-11-03' }),
        req('ok1', { initialResponseDue: '2026-11-20' }),
        req('over', { initialResponseDue: '2026-10-30' }),
        req('ok1-twin', { initialResponseDue: '2026-11-20' }),
      ],
      calendar,
      TODAY,
    );
    expect(items.map((i) => [i.key, i.light])).toEqual([
      ['over', 'over'],
      ['warn09', 'warn'],
      ['warn10', 'warn'],
      ['ok1', 'ok'],
      ['ok1-twin', 'ok'],
      ['ok2', 'ok'],
      ['none', 'neutral'],
    ]);
  });
});

describe('counts, filters and the summary', () => {
  const items = buildDeadlineItems(
    [
      req('1', { initialResponseDue: '2026-10-30', assignedRao: 'u-1' }),
      req('2', { initialResponseDue: '2026-11-03' }),
      req('3', { initialResponseDue: '2026-11-20', assignedRao: 'u-2' }),
      req('4', { assignedRao: 'u-1' }),
    ],
    calendar,
    TODAY,
  );

  it('counts only lit lines and leaves undated ones out of the dated list', () => {
    const rollup = buildRollup(items);
    expect(rollup.counts).toEqual(countLights(items));
    expect(rollup.counts).toEqual({ over: 1, warn: 1, ok: 1 });
    expect(rollup.next).toEqual([
      { requestId: '1', label: 'REQ-2026-1 — Person 1', dueDate: '2026-10-30', light: 'over' },
      { requestId: '2', label: 'REQ-2026-2 — Person 2', dueDate: '2026-11-03', light: 'warn' },
      { requestId: '3', label: 'REQ-2026-3 — Person 3', dueDate: '2026-11-20', light: 'ok' },
    ]);
  });

  it.each([
    ['u-1', ['1', '4']],
    [undefined, []],
    ['', []],
  ])('itemsOwnedBy %s', (owner, keys) => {
    expect(itemsOwnedBy(items, owner).map((i) => i.key)).toEqual(keys);
  });

  it('itemsOwnedBy gives a records officer the unowned items and those of owners who left', () => {
    const owned = buildDeadlineItems(
      [req('1', { assignedRao: 'me' }), req('2'), req('3', { assignedRao: 'left' }), req('4', { assignedRao: 'other' })],
      calendar,
      TODAY,
    );
    const liveOwners = new Set(['me', 'other']);
    expect(
      itemsOwnedBy(owned, 'me', { liveOwners })
        .map((i) => i.key)
        .sort(),
    ).toEqual(['1', '2', '3']);
    expect(itemsOwnedBy(owned, 'me').map((i) => i.key)).toEqual(['1']);
    expect(itemsOwnedBy(owned, null, { liveOwners })).toEqual([]);
  });

  it('itemsOwnedBy without an id is empty even for unowned items', () => {
    const unowned = items.filter((i) => i.owner === undefined);
    expect(unowned.length).toBeGreaterThan(0);
    expect(itemsOwnedBy(unowned, null)).toEqual([]);
  });

  it('itemsWithLight filters by light; null gives every item', () => {
    expect(itemsWithLight(items, 'neutral').map((i) => i.key)).toEqual(['4']);
    expect(itemsWithLight(items, null)).toEqual(items);
  });
});

describe('loadDeadlineRollup', () => {
  it('starts both reads together and builds the summary for the given day', async () => {
    let releaseRequests: (rows: DeadlineRequestSummary[]) => void = () => undefined;
    const listRequests = vi.fn(() => new Promise<DeadlineRequestSummary[]>((resolve) => (releaseRequests = resolve)));
    const loadCalendar = vi.fn(async () => calendar);
    const pending = loadDeadlineRollup({ listRequests, loadCalendar, today: TODAY });
    expect(loadCalendar).toHaveBeenCalledTimes(1);
    releaseRequests([req('1', { initialResponseDue: '2026-10-30' }), req('2', { status: 'closed' })]);
    await expect(pending).resolves.toEqual({
      counts: { over: 1, warn: 0, ok: 0 },
      next: [{ requestId: '1', label: 'REQ-2026-1 — Person 1', dueDate: '2026-10-30', light: 'over' }],
    });
  });

  it.each([
    ['the request list', () => Promise.reject(new Error('list failed')), async () => calendar],
    ['the tenant read', async () => [req('1')], () => Promise.reject(new Error('list failed'))],
  ])('fails as a whole when %s fails', async (_name, listRequests, loadCalendar) => {
    await expect(loadDeadlineRollup({ listRequests, loadCalendar, today: TODAY })).rejects.toThrow('list failed');
  });
});
